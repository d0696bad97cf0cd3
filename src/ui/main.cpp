// marvolt: the desktop window. `marvolt --cable sim:XC9572XL` tries it on the
// virtual cable.
#include "ui/marvolt_app.h"
#include "util/i18n.h"

int main(int argc, char** argv) {
  // The command line is read before the window's QApplication exists.
  marvolt::SetUpMessages();
  marvolt::CMarvoltApp app(argc, argv);
  return app.InitInstance();
}
