// The pictures, sounds, dialog-unit conversion and open dialog of the window.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

#include "ui/artwork.h"
#include "ui/dialog_units.h"
#include "ui/open_dialog.h"
#include "ui/sound_player.h"
#include "ui/tone_wav.h"
#include "ui/ui_test_helpers.h"

namespace marvolt {
namespace {

std::uint32_t Le(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes.at(at + i);
  return value;
}

std::int16_t SampleAt(const std::vector<std::uint8_t>& wav, std::size_t index) {
  return static_cast<std::int16_t>(Le(wav, 44 + 2 * index, 2));
}

void WriteBytes(const QString& path, const std::vector<std::uint8_t>& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

}  // namespace

class ResourcesTest : public QObject {
  Q_OBJECT

 private slots:
  void lampsAre60By60At24BitsInTheirColours();
  void appIconIsDrawnAtEverySize();
  void soundsAreShortPcmWavFiles();
  void dialogUnitsRoundAsTheOriginalPlatformDid();
  void openDialogListsBothKindsUnderOneName();
  void chosenFileKeepsThePathAndDropsTheExtensionForTheTitle();
  void missingSoundBeepsAndFoundSoundPlaysWithoutBeep();
  void soundIsLookedUpInTheWorkingDirectoryFirst();
};

void ResourcesTest::lampsAre60By60At24BitsInTheirColours() {
  for (const StatusImage which : {StatusImage::Success, StatusImage::Failure}) {
    const QImage lamp = MakeLampImage(which);
    QCOMPARE(lamp.size(), QSize(60, 60));
    QCOMPARE(lamp.depth(), 24);
    const QColor centre = lamp.pixelColor(30, 34);
    if (which == StatusImage::Success) {
      QVERIFY2(centre.green() > 2 * centre.red(), qPrintable(centre.name()));
    } else {
      QVERIFY2(centre.red() > 2 * centre.green(), qPrintable(centre.name()));
    }
    // Corners keep the dialog's grey.
    QCOMPARE(lamp.pixelColor(0, 0), QColor(240, 240, 240));
  }
}

void ResourcesTest::appIconIsDrawnAtEverySize() {
  const QImage small = MakeAppIconImage(16);
  QCOMPARE(small.size(), QSize(16, 16));
  const QImage large = MakeAppIconImage(256);
  QCOMPARE(large.size(), QSize(256, 256));
  QCOMPARE(qAlpha(large.pixel(0, 0)), 0);        // transparent outside the chip
  QCOMPARE(qAlpha(large.pixel(128, 200)), 255);  // the chip body
  const QIcon icon = MakeAppIcon();
  QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
  QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
}

void ResourcesTest::soundsAreShortPcmWavFiles() {
  for (const auto& wav : {MakeSuccessWav(), MakeFailureWav()}) {
    QVERIFY(wav.size() > 44);
    QVERIFY(std::memcmp(wav.data(), "RIFF", 4) == 0);
    QCOMPARE(Le(wav, 4, 4), static_cast<std::uint32_t>(wav.size() - 8));
    QVERIFY(std::memcmp(wav.data() + 8, "WAVEfmt ", 8) == 0);
    QCOMPARE(Le(wav, 20, 2), 1u);  // PCM
    QCOMPARE(Le(wav, 22, 2), 1u);  // mono
    QCOMPARE(Le(wav, 24, 4), static_cast<std::uint32_t>(kToneSampleRate));
    QCOMPARE(Le(wav, 28, 4), static_cast<std::uint32_t>(kToneSampleRate * 2));
    QCOMPARE(Le(wav, 32, 2), 2u);
    QCOMPARE(Le(wav, 34, 2), 16u);
    QVERIFY(std::memcmp(wav.data() + 36, "data", 4) == 0);
    const std::uint32_t dataBytes = Le(wav, 40, 4);
    QCOMPARE(static_cast<std::size_t>(dataBytes), wav.size() - 44);

    const std::size_t samples = dataBytes / 2;
    QVERIFY(samples > kToneSampleRate / 10);  // long enough to hear
    QVERIFY(samples < kToneSampleRate);       // and shorter than a second
    int peak = 0;
    for (std::size_t i = 0; i < samples; ++i) peak = std::max(peak, std::abs(int{SampleAt(wav, i)}));
    QVERIFY(peak > 8000);
    QVERIFY(peak < 32767);  // no clipping
    // Faded in and out, so the start and end do not click.
    QVERIFY(std::abs(int{SampleAt(wav, 0)}) < 100);
    QVERIFY(std::abs(int{SampleAt(wav, samples - 1)}) < 100);
  }
  QVERIFY(MakeSuccessWav() != MakeFailureWav());
}

void ResourcesTest::dialogUnitsRoundAsTheOriginalPlatformDid() {
  const DialogUnits du{7, 15};
  QCOMPARE(du.X(4), 7);
  QCOMPARE(du.X(2), 4);  // 3.5 rounds up
  QCOMPARE(du.X(1), 2);  // 1.75
  QCOMPARE(du.Y(8), 15);
  QCOMPARE(du.Y(3), 6);  // 5.625
  QCOMPARE(du.Rect(7, 57, 196, 137), QRect(12, 107, 343, 257));

  const QFont font = DialogFont();
  QCOMPARE(font.pointSize(), 9);
  const DialogUnits measured = DialogUnitsOf(font);
  const QFontMetrics metrics(font);
  const int alphabet =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  QVERIFY(std::abs(measured.cx * 52 - alphabet) <= 26);
  QCOMPARE(measured.cy, metrics.height());
}

void ResourcesTest::openDialogListsBothKindsUnderOneName() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  for (const char* name : {"top.jed", "top.svf", "top.xsvf", "notes.txt", "top.jed.bak"}) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }

  const auto dialog = MakeOpenDialog(nullptr);
  QCOMPARE(dialog->nameFilters(), (QStringList{QString::fromUtf8(kOpenFilter), QString::fromUtf8(kXsvfFilter)}));
  QVERIFY(dialog->testOption(QFileDialog::HideNameFilterDetails));
  dialog->setDirectory(dir.path());
  dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

  // The user sees the name without the hidden group.
  auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  QVERIFY(types != nullptr);
  QCOMPARE(types->count(), 2);
  QCOMPARE(types->currentText(), QString::fromUtf8("Jed或Svf文件(*.jed,*.svf)"));
  QCOMPARE(types->itemText(1), QStringLiteral("XSVF (*.xsvf)"));

  auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
  QVERIFY(list != nullptr);
  const auto listed = [list] {
    QStringList names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
      names << list->model()->index(row, 0, root).data().toString();
    }
    names.sort();
    return names;
  };
  QTRY_COMPARE_WITH_TIMEOUT(listed(), (QStringList{"top.jed", "top.svf"}), 20000);
  dialog->selectNameFilter(QString::fromUtf8(kXsvfFilter));
  QTRY_COMPARE_WITH_TIMEOUT(listed(), (QStringList{"top.xsvf"}), 20000);
}

void ResourcesTest::chosenFileKeepsThePathAndDropsTheExtensionForTheTitle() {
  const ChosenFile jed = ChosenFileOf(QStringLiteral("/home/ann/cpld/top.jed"));
  QCOMPARE(QString::fromStdString(jed.fullPath), QStringLiteral("/home/ann/cpld/top.jed"));
  QCOMPARE(QString::fromStdString(jed.title), QStringLiteral("top"));
  const ChosenFile named = ChosenFileOf(QString::fromUtf8("/data/板卡.v2.svf"));
  QCOMPARE(QString::fromUtf8(named.title.c_str()), QString::fromUtf8("板卡.v2"));
}

void ResourcesTest::missingSoundBeepsAndFoundSoundPlaysWithoutBeep() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const test::WorkingDir cwd(dir.path());
  WriteBytes(dir.filePath(QString::fromUtf8("成功.wav")), MakeSuccessWav());

  int beeps = 0;
  {
    QtSoundPlayer player(QString(), [&beeps] { ++beeps; });
    player.Play(QString::fromUtf8("失败.wav"));
    QCOMPARE(beeps, 1);
    // Playing a real file returns at once, with or without a sound device.
    player.Play(QString::fromUtf8("成功.wav"));
    player.Play(QString::fromUtf8("成功.wav"));
    QCOMPARE(beeps, 1);
    // The sample loads on a thread of Qt's; one still loading when its effect
    // goes is never freed, which the leak checker would report.
    for (const QSoundEffect* effect : player.findChildren<QSoundEffect*>()) {
      QTRY_VERIFY_WITH_TIMEOUT(effect->status() != QSoundEffect::Loading, test::kLongWaitMs);
    }
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ResourcesTest::soundIsLookedUpInTheWorkingDirectoryFirst() {
  QTemporaryDir work;
  QTemporaryDir installed;
  QVERIFY(work.isValid() && installed.isValid());
  const test::WorkingDir cwd(work.path());
  const QString name = QString::fromUtf8("成功.wav");
  QtSoundPlayer player(installed.path(), [] {});

  QVERIFY(player.Resolve(name).isEmpty());
  WriteBytes(installed.filePath(name), MakeSuccessWav());
  QCOMPARE(player.Resolve(name), QFileInfo(installed.filePath(name)).absoluteFilePath());
  WriteBytes(work.filePath(name), MakeSuccessWav());
  QCOMPARE(player.Resolve(name), QFileInfo(work.filePath(name)).absoluteFilePath());
}

}  // namespace marvolt

QTEST_MAIN(marvolt::ResourcesTest)
#include "resources_test.moc"
