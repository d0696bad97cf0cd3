// Writes the window's installed resources into one folder: the two outcome
// sounds and the desktop icon. Run by the build, with no display; the window
// draws its other pictures itself at start-up.
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ui/artwork.h"
#include "ui/tone_wav.h"

namespace {

bool WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const auto size = static_cast<qint64>(bytes.size());
  return file.write(reinterpret_cast<const char*>(bytes.data()), size) == size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_ui_resources OUTPUT_DIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  bool ok = WriteFile(out.filePath(QString::fromUtf8("成功.wav")), marvolt::MakeSuccessWav());
  ok = WriteFile(out.filePath(QString::fromUtf8("失败.wav")), marvolt::MakeFailureWav()) && ok;
  ok = marvolt::MakeAppIconImage(256).save(out.filePath(QStringLiteral("marvolt.png"))) && ok;
  if (!ok) {
    std::fprintf(stderr, "cannot write the resources into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
