// Layouts are given in dialog units, as the window's resource files were on
// the original platform; these convert them to pixels from the dialog font so
// that the proportions of the layout hold whatever font the desktop gives.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace marvolt {

struct DialogUnits {
  int cx = 0;  // average character width of the font, in pixels
  int cy = 0;  // character height of the font, in pixels

  // Horizontal and vertical dialog units are a quarter of cx and an eighth
  // of cy, rounded to the nearest pixel.
  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const;
};

// cx is the width of the 52 letters A-Z a-z divided by 52, rounded; cy is the
// font height.
DialogUnits DialogUnitsOf(const QFont& font);

// The font every dialog of the program lays out with: the desktop's family at
// 9 points.
QFont DialogFont();

}  // namespace marvolt
