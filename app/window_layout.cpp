// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/window_layout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include "app/log_view.h"
#include "app/press_on_enter.h"
#include "app/provider_selector.h"
#include "app/window_style.h"
#include "settings/providers.h"

namespace dyndesk::app {

namespace {

constexpr int kLabelLeft = 24;
constexpr int kFieldLeft = 144;
constexpr int kFieldWidth = 396;
constexpr int kFieldHeight = 21;

// A label at its place, sized to its text, which takes no focus.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int top) {
    auto label = std::make_unique<QLabel>(QString::fromUtf8(text), parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    label->move(kLabelLeft, top);
    label->adjustSize();
    return label.release();  // owned by its parent
}

// A setting's field: no limit of the field's own, so a value of any length is kept whole.
QLineEdit* MakeEdit(QWidget* parent, const char* name, int top,
                    int maxLength = std::numeric_limits<int>::max()) {
    auto edit = std::make_unique<QLineEdit>(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(kFieldLeft, top, kFieldWidth, kFieldHeight);
    edit->setMaxLength(maxLength);
    return edit.release();  // owned by its parent
}

ProviderSelector* MakeSelector(QWidget* parent) {
    auto selector = std::make_unique<ProviderSelector>(parent);
    selector->setObjectName(QStringLiteral("ComboBox1"));
    selector->setGeometry(kFieldLeft, 8, kFieldWidth, kFieldHeight);
    // The provider catalogue's names, in its order.
    for (int position = 0; position < settings::kProviderCount; ++position)
        selector->addItem(QString::fromStdString(settings::GetProviderName(position)));
    selector->setCurrentIndex(0);
    return selector.release();  // owned by its parent
}

QPushButton* MakeButton(QWidget* parent) {
    auto button = std::make_unique<QPushButton>(QStringLiteral("Update Domain"), parent);
    button->setObjectName(QStringLiteral("Button1"));
    button->setGeometry(kFieldLeft, 272, kFieldWidth, 25);
    button->setAutoDefault(false);
    button->setDefault(false);
    PressOnEnter(*button);
    return button.release();  // owned by its parent
}

QPlainTextEdit* MakeMemo(QWidget* parent) {
    auto memo = std::make_unique<QPlainTextEdit>(parent);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setGeometry(kLabelLeft, 339, 516, 187);
    SetUpLogView(*memo);
    return memo.release();  // owned by its parent
}

}  // namespace

WindowControls BuildWindowControls(QWidget& window) {
    QWidget* w = &window;
    // Built in this order, which is the order of the window's children.
    WindowControls c{};
    c.Label1 = MakeLabel(w, "Label1", "UserName", 68);
    c.Edit1 = MakeEdit(w, "Edit1", 65);
    c.Label2 = MakeLabel(w, "Label2", "Password", 98);
    c.Edit2 = MakeEdit(w, "Edit2", 95);
    c.Label3 = MakeLabel(w, "Label3", "IP Address", 306);
    c.Edit3 = MakeEdit(w, "Edit3", 303, kAddressFieldMaxLength);
    c.Label4 = MakeLabel(w, "Label4", "Domain 1 To Update", 128);
    c.Edit4 = MakeEdit(w, "Edit4", 125);
    c.Button1 = MakeButton(w);
    c.Label5 = MakeLabel(w, "Label5", "ServerName", 38);
    c.Edit5 = MakeEdit(w, "Edit5", 35);
    c.Label6 = MakeLabel(w, "Label6", "Providers", 8);
    c.ComboBox1 = MakeSelector(w);
    c.Memo1 = MakeMemo(w);
    c.Label7 = MakeLabel(w, "Label7", "Domain 2 To Update", 158);
    c.Label8 = MakeLabel(w, "Label8", "Domain 3 To Update", 188);
    c.Label9 = MakeLabel(w, "Label9", "Domain 4 To Update", 218);
    c.Edit6 = MakeEdit(w, "Edit6", 155);
    c.Edit7 = MakeEdit(w, "Edit7", 185);
    c.Edit8 = MakeEdit(w, "Edit8", 215);
    return c;
}

void SetUpWindow(QWidget& window, const WindowControls& c) {
    window.setObjectName(QStringLiteral("Form1"));
    window.setWindowTitle(QStringLiteral("Form1"));
    window.setWindowIcon(WindowIcon());
    window.resize(kClientWidth, kClientHeight);

    // The colour of 3-D faces behind the controls, and one font for all of them.
    QPalette face = window.palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    window.setPalette(face);
    window.setAutoFillBackground(true);
    window.setFont(WindowFont());
    for (QLabel* label :
         {c.Label1, c.Label2, c.Label3, c.Label4, c.Label5, c.Label6, c.Label7, c.Label8, c.Label9})
        label->adjustSize();

    ShowPasswordAsStars(*c.Edit2, window);
    c.Edit3->setReadOnly(true);

    // A screen reader names each field after its label's caption; no label is bound to a field.
    const std::pair<QWidget*, QLabel*> captions[] = {
        {c.Edit5, c.Label5}, {c.Edit1, c.Label1}, {c.Edit2, c.Label2}, {c.Edit4, c.Label4},
        {c.Edit6, c.Label7}, {c.Edit7, c.Label8}, {c.Edit8, c.Label9}, {c.Edit3, c.Label3}};
    for (const auto& [field, label] : captions) field->setAccessibleName(label->text());
    c.Memo1->setAccessibleName(QStringLiteral("Activity log"));

    QWidget* tabOrder[] = {c.Edit1,     c.Edit2, c.Edit3, c.Edit4, c.Button1, c.Edit5,
                           c.ComboBox1, c.Memo1, c.Edit6, c.Edit7, c.Edit8};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

}  // namespace dyndesk::app
