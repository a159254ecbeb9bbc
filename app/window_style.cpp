#include "app/window_style.h"

#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProxyStyle>

namespace dyndesk::app {
namespace {

constexpr const char* kFamily = "Tahoma";
constexpr int kPixelSize = 11;
constexpr const char* kBundledFaces[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/fonts/truetype/wine/tahoma.ttf",
};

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
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) return u'*';
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// A blue globe with a green arrow going round it: the address kept up to date.
QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF globe(s * 0.08, s * 0.08, s * 0.84, s * 0.84);

    QRadialGradient sea(globe.center() - QPointF(s * 0.12, s * 0.12), s * 0.55);
    sea.setColorAt(0, QColor(120, 185, 255));
    sea.setColorAt(1, QColor(20, 80, 170));
    p.setPen(QPen(QColor(15, 50, 110), qMax<qreal>(1.0, s / 24)));
    p.setBrush(sea);
    p.drawEllipse(globe);

    // Meridian and parallels.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(230, 240, 255, 200), qMax<qreal>(1.0, s / 32)));
    p.drawEllipse(QRectF(s * 0.33, s * 0.08, s * 0.34, s * 0.84));
    p.drawLine(QPointF(s * 0.08, s * 0.5), QPointF(s * 0.92, s * 0.5));
    p.drawLine(QPointF(s * 0.17, s * 0.3), QPointF(s * 0.83, s * 0.3));
    p.drawLine(QPointF(s * 0.17, s * 0.7), QPointF(s * 0.83, s * 0.7));

    // The arrow: an arc along the lower right with its head at the top right.
    QPen arrow(QColor(40, 190, 70), qMax<qreal>(1.5, s / 10), Qt::SolidLine, Qt::RoundCap);
    p.setPen(arrow);
    const QRectF ring(s * 0.18, s * 0.18, s * 0.64, s * 0.64);
    p.drawArc(ring, -150 * 16, 190 * 16);
    QPainterPath head;
    const QPointF tip(s * 0.78, s * 0.16);
    head.moveTo(tip);
    head.lineTo(tip + QPointF(s * 0.10, s * 0.26));
    head.lineTo(tip + QPointF(-s * 0.17, s * 0.16));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 190, 70));
    p.drawPath(head);
    return pixmap;
}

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
    auto* style = new StarMaskStyle;
    style->setParent(&owner);
    field.setStyle(style);
    field.setEchoMode(QLineEdit::Password);
}

QIcon WindowIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(DrawIcon(size));
    return icon;
}

}  // namespace dyndesk::app
