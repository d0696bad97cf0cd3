// marvolt: the desktop window. `marvolt --cable sim:XC9572XL` tries it on the
// virtual cable.
#include "ui/marvolt_app.h"

int main(int argc, char** argv) {
  marvolt::CMarvoltApp app(argc, argv);
  return app.InitInstance();
}
