#include "ui/artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace marvolt {
namespace {

constexpr QRgb kDialogGrey = qRgb(240, 240, 240);

struct LampColours {
  QColor bright;
  QColor body;
  QColor dark;
};

LampColours ColoursOf(StatusImage image) {
  if (image == StatusImage::Success) {
    return {QColor(200, 255, 190), QColor(40, 200, 40), QColor(0, 90, 0)};
  }
  return {QColor(255, 205, 195), QColor(225, 30, 25), QColor(110, 0, 0)};
}

}  // namespace

QImage MakeLampImage(StatusImage image) {
  QImage lamp(kLampSize, kLampSize, QImage::Format_RGB888);
  lamp.fill(kDialogGrey);

  const LampColours colours = ColoursOf(image);
  QPainter painter(&lamp);
  painter.setRenderHint(QPainter::Antialiasing);

  // Bezel: a dark metal ring around the glass.
  const QRectF bezel(3, 3, kLampSize - 6, kLampSize - 6);
  QLinearGradient metal(bezel.topLeft(), bezel.bottomRight());
  metal.setColorAt(0, QColor(210, 210, 210));
  metal.setColorAt(1, QColor(80, 80, 80));
  painter.setPen(QPen(QColor(60, 60, 60), 1));
  painter.setBrush(metal);
  painter.drawEllipse(bezel);

  // Glass: lit from the upper left.
  const QRectF glass = bezel.adjusted(5, 5, -5, -5);
  QRadialGradient light(glass.center() - QPointF(6, 6), glass.width() * 0.65);
  light.setColorAt(0, colours.bright);
  light.setColorAt(0.45, colours.body);
  light.setColorAt(1, colours.dark);
  painter.setPen(Qt::NoPen);
  painter.setBrush(light);
  painter.drawEllipse(glass);

  // Reflection.
  painter.setBrush(QColor(255, 255, 255, 150));
  painter.drawEllipse(QRectF(glass.left() + 9, glass.top() + 6, 14, 9));
  painter.end();
  return lamp;
}

QImage MakeAppIconImage(int size) {
  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);

  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);

  // Pins on all four sides of a square package.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(190, 190, 200));
  for (int i = 0; i < 5; ++i) {
    const qreal along = 16 + i * 8;
    painter.drawRect(QRectF(along - 2, 4, 4, 8));
    painter.drawRect(QRectF(along - 2, 52, 4, 8));
    painter.drawRect(QRectF(4, along - 2, 8, 4));
    painter.drawRect(QRectF(52, along - 2, 8, 4));
  }

  // Body with the pin-1 mark.
  painter.setBrush(QColor(35, 40, 50));
  painter.drawRoundedRect(QRectF(10, 10, 44, 44), 4, 4);
  painter.setBrush(QColor(120, 125, 135));
  painter.drawEllipse(QRectF(14, 14, 5, 5));

  // A lightning bolt: the chip being programmed.
  QPainterPath bolt;
  bolt.moveTo(36, 14);
  bolt.lineTo(22, 35);
  bolt.lineTo(31, 35);
  bolt.lineTo(27, 50);
  bolt.lineTo(43, 27);
  bolt.lineTo(34, 27);
  bolt.closeSubpath();
  painter.setBrush(QColor(255, 200, 20));
  painter.setPen(QPen(QColor(150, 90, 0), 1));
  painter.drawPath(bolt);
  painter.end();
  return icon;
}

QIcon MakeAppIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addPixmap(QPixmap::fromImage(MakeAppIconImage(size)));
  }
  return icon;
}

}  // namespace marvolt
