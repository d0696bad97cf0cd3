// The window's pictures, drawn by the program itself: the application icon
// and the two status lamps.
#pragma once

#include <QIcon>
#include <QImage>

#include "control/flow_view.h"

namespace marvolt {

inline constexpr int kLampSize = 60;  // pixels, square

// The green lamp for success, the red one for failure: 60 x 60 pixels,
// 24 bits per pixel, on the light grey of a dialog.
QImage MakeLampImage(StatusImage image);

// The application icon at one size: a chip with a lightning bolt, on a
// transparent background.
QImage MakeAppIconImage(int size);

// The icon at the sizes a desktop asks for. Needs a QGuiApplication.
QIcon MakeAppIcon();

}  // namespace marvolt
