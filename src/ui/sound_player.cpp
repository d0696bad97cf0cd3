#include "ui/sound_player.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>
#include <utility>

namespace marvolt {

QtSoundPlayer::QtSoundPlayer(QStringList fallbackDirs, std::function<void()> beep, QObject* parent)
    : QObject(parent), fallbackDirs_(std::move(fallbackDirs)), beep_(std::move(beep)) {}

QtSoundPlayer::QtSoundPlayer(const QString& fallbackDir, std::function<void()> beep, QObject* parent)
    : QtSoundPlayer(QStringList{fallbackDir}, std::move(beep), parent) {}

QtSoundPlayer::~QtSoundPlayer() = default;

std::function<void()> QtSoundPlayer::DefaultBeep() {
  return [] { QApplication::beep(); };
}

QString QtSoundPlayer::Resolve(const QString& fileName) const {
  const QFileInfo inWorkingDir(QDir::current(), fileName);
  if (inWorkingDir.isFile()) return inWorkingDir.absoluteFilePath();
  if (QFileInfo(fileName).isRelative()) {
    for (const QString& dir : fallbackDirs_) {
      if (dir.isEmpty()) continue;
      const QFileInfo installed(QDir(dir), fileName);
      if (installed.isFile()) return installed.absoluteFilePath();
    }
  }
  return QString();
}

void QtSoundPlayer::Play(const QString& fileName) {
  const QString path = Resolve(fileName);
  if (path.isEmpty()) {
    beep_();
    return;
  }
  QSoundEffect*& effect = effects_[path];
  if (effect == nullptr) {
    effect = new QSoundEffect(this);
    effect->setSource(QUrl::fromLocalFile(path));
  }
  // Loading is asynchronous; an effect still loading starts once it is ready.
  effect->play();
}

}  // namespace marvolt
