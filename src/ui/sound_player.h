// Playing the outcome sounds without waiting for them.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QSoundEffect;

namespace marvolt {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts the file and returns at once. A file that cannot be found plays the
  // desktop's default beep instead.
  virtual void Play(const QString& fileName) = 0;
};

// Plays through Qt Multimedia. A relative name is looked up in the current
// working directory first, then in each of `fallbackDirs` in turn (next to
// the binary, then the installed data folder).
class QtSoundPlayer final : public QObject, public SoundPlayer {
  Q_OBJECT

 public:
  explicit QtSoundPlayer(QStringList fallbackDirs, std::function<void()> beep = DefaultBeep(),
                         QObject* parent = nullptr);
  explicit QtSoundPlayer(const QString& fallbackDir, std::function<void()> beep = DefaultBeep(),
                         QObject* parent = nullptr);
  ~QtSoundPlayer() override;

  void Play(const QString& fileName) override;

  // The absolute path that Play would open, or empty when there is none.
  QString Resolve(const QString& fileName) const;

  static std::function<void()> DefaultBeep();

 private:
  QStringList fallbackDirs_;
  std::function<void()> beep_;
  // One effect per file, kept so that a sound is decoded once.
  QHash<QString, QSoundEffect*> effects_;
};

}  // namespace marvolt
