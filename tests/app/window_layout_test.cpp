// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The program's window and a window built from the layout alone, as the benchmark's
// same-controls window is, lay out the same controls in the same rectangles: the memory floor
// that the benchmark measures is this window's.
#include "app/window_layout.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <map>

#include "app/main_window.h"
#include "tests/app/window_support.h"

namespace dyndesk::apptest {
namespace {

// The named child widgets of a window and their rectangles.
std::map<QString, QRect> Rectangles(const QWidget& window) {
    std::map<QString, QRect> rectangles;
    for (const QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->objectName().isEmpty()) rectangles[w->objectName()] = w->geometry();
    return rectangles;
}

void ExpectSameLayout(const QWidget& form, const QWidget& built) {
    EXPECT_EQ(built.size(), form.size());
    const std::map<QString, QRect> fromForm = Rectangles(form), fromLayout = Rectangles(built);
    EXPECT_EQ(fromForm.size(), 20U);  // 9 labels, 8 fields, the selector, the button, the log
    for (const auto& [name, rectangle] : fromForm) {
        SCOPED_TRACE(name.toStdString());
        const auto it = fromLayout.find(name);
        ASSERT_NE(it, fromLayout.end()) << "not built by the layout";
        EXPECT_EQ(it->second, rectangle);
    }
    for (const auto& [name, rectangle] : fromLayout)
        EXPECT_TRUE(fromForm.count(name)) << name.toStdString() << " is not in the window";
}

TEST(WindowLayoutHome, TheWindowAndTheLayoutAloneLayOutTheSameRectangles) {
    SettingsFolder folder;
    TForm1 form(TestSeams(folder, 1));
    QWidget built;
    app::SetUpWindow(built, app::BuildWindowControls(built));
    EXPECT_EQ(form.size(), QSize(app::kClientWidth, app::kClientHeight));
    {
        SCOPED_TRACE("as built");
        ExpectSameLayout(form, built);
    }
    form.show();
    built.show();
    SCOPED_TRACE("shown");
    ExpectSameLayout(form, built);
}

}  // namespace
}  // namespace dyndesk::apptest
