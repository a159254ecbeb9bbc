// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/window_style.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QProxyStyle>
#include <memory>

namespace dyndesk::app {
namespace {

constexpr const char* kFamily = "Tahoma";
constexpr int kPixelSize = 11;
constexpr const char* kBundledFaces[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/fonts/truetype/wine/tahoma.ttf",
};

// Adds a face only when the family is missing. A path that is absent, or whose load returns -1,
// moves on to the next one; if none loads, nothing is added and WindowFont's sans-serif hint
// chooses the substitute.
void LoadTahomaIfMissing() {
    if (QFontDatabase::families().contains(QLatin1String(kFamily), Qt::CaseInsensitive)) return;
    for (const char* path : kBundledFaces) {
        if (QFile::exists(QLatin1String(path)) &&
            QFontDatabase::addApplicationFont(QLatin1String(path)) >= 0) {
            return;
        }
    }
}

class StarMaskStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Returning '*' for the mask hint overrides the wrapped base style's own character; every
        // other hint is passed to that style unchanged.
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) return u'*';
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

QFont WindowFont() {
    LoadTahomaIfMissing();
    QFont font{QString::fromLatin1(kFamily)};
    font.setPixelSize(kPixelSize);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void ShowPasswordAsStars(QLineEdit& field, QObject& owner) {
    // The field does not take ownership of a style set on it, so the owner's parent link is what
    // deletes it.
    auto style = std::make_unique<StarMaskStyle>();
    style->setParent(&owner);  // which owns it from here on
    field.setStyle(style.release());
    field.setEchoMode(QLineEdit::Password);
}

QIcon WindowIcon() {
    // One folder per size, as in the icon theme: ":/icons/hicolor/48x48/apps/dyndesk.png".
    const QDir theme(QStringLiteral(":/icons/hicolor"));
    QIcon icon;
    // Each size folder, such as "48x48", adds one file path; an empty theme folder leaves the icon
    // with no files.
    for (const QString& size : theme.entryList(QDir::Dirs)) {
        icon.addFile(theme.filePath(size + QStringLiteral("/apps/dyndesk.png")));
    }
    return icon;
}

}  // namespace dyndesk::app
