// The window program run whole, as a user runs it: a signal during a run, a
// file named on the command line, and a machine without a display.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/ui_test_helpers.h"

namespace marvolt {
namespace {

const QString kExampleJed = QStringLiteral(MARVOLT_SOURCE_DIR "/examples/xc9572xl-demo.jed");

struct Ended {
  int code = -1;  // -1 when it crashed or never ended
  QString err;
  QString lamp;  // what the window showed when it closed (the driver only)
  QString log;
};

Ended Run(const QString& program, const QStringList& arguments, const QString& dir,
          const QProcessEnvironment& environment) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(dir);
  process.setProcessEnvironment(environment);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start();
  Ended ended;
  if (!process.waitForFinished(test::kLongWaitMs)) {
    process.kill();
    process.waitForFinished();
    return ended;
  }
  if (process.exitStatus() == QProcess::NormalExit) ended.code = process.exitCode();
  ended.err = QString::fromUtf8(process.readAllStandardError());
  QFile out(QDir(dir).filePath(QStringLiteral("driver.out")));
  if (out.open(QIODevice::ReadOnly)) {
    const QString text = QString::fromUtf8(out.readAll());
    ended.lamp = text.section(QLatin1Char('\n'), 0, 0).mid(QStringLiteral("lamp: ").size());
    ended.log = text.section(QLatin1Char('\n'), 1);
  }
  return ended;
}

// The window on the offscreen platform with a hand that does `action`; its
// settings file would go below dir/config.
Ended RunDriven(const QString& action, const QStringList& arguments, const QString& dir) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(dir).filePath(QStringLiteral("config")));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("MARVOLT_DRIVER_DO"), action);
  environment.insert(QStringLiteral("MARVOLT_DRIVER_OUT"), QDir(dir).filePath(QStringLiteral("driver.out")));
  return Run(QStringLiteral(MARVOLT_WINDOW_DRIVER), arguments, dir, environment);
}

}  // namespace

class AppTest : public QObject {
  Q_OBJECT

 private slots:
  void aSignalClosesTheWindowOnceARunHasStopped_data();
  void aSignalClosesTheWindowOnceARunHasStopped();
  void aSignalDuringADeviceOperationClosesTheWindowToo();
  void aFileOnTheCommandLineOpensAsTheOpenButtonDoes_data();
  void aFileOnTheCommandLineOpensAsTheOpenButtonDoes();
  void withoutADisplayOptionsComeFirstThenTheWindowSaysSo_data();
  void withoutADisplayOptionsComeFirstThenTheWindowSaysSo();
};

void AppTest::aSignalClosesTheWindowOnceARunHasStopped_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("cable");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("lamp");
  QTest::addColumn<bool>("interruptedLine");
  // The virtual cable sends the signal to the program at its 40th write.
  QTest::newRow("SIGINT during a run") << "f5"
                                       << "sim:XC9572XL,interrupt=40" << 130 << "red" << true;
  QTest::newRow("SIGTERM during a run") << "f5"
                                        << "sim:XC9572XL,interrupt=40:TERM" << 143 << "red" << true;
  QTest::newRow("SIGINT with no run") << "signal"
                                      << "sim:XC9572XL" << 130 << "none" << false;
}

void AppTest::aSignalClosesTheWindowOnceARunHasStopped() {
  QFETCH(QString, action);
  QFETCH(QString, cable);
  QFETCH(int, code);
  QFETCH(QString, lamp);
  QFETCH(bool, interruptedLine);
  QTemporaryDir work;
  QStringList arguments{QStringLiteral("--cable"), cable};
  if (action == QStringLiteral("f5")) arguments << kExampleJed;
  const Ended ended = RunDriven(action, arguments, work.path());
  QCOMPARE(ended.code, code);
  QCOMPARE(ended.lamp, lamp);
  // The command line's words for where the run got to, which depends on when
  // the window's thread passed the signal on.
  static const QRegularExpression interrupted(QStringLiteral(
      "^interrupted at line [1-9][0-9]*: (nothing was sent to the device; it was not changed and not put in ISP mode|"
      "the device was not changed \\(stopped before the erase\\) (but stays|and is not) in ISP mode|"
      "the erase was cut short: the device may be erased partly, is not programmed and stays in ISP mode; program it "
      "again|"
      "the device is erased but not programmed and (stays|is not) in ISP mode; program it again|"
      "the device is not programmed completely and stays in ISP mode; program it again|"
      "the device is programmed and not in ISP mode, but the script did not run to its end; program it again)$"));
  const QStringList lines = ended.log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (interruptedLine) {
    // The Parts' failure line, then why.
    QVERIFY2(lines.size() >= 2, qPrintable(ended.log));
    QCOMPARE(lines[lines.size() - 2],
             QString::fromUtf8("烧写开始-------------------------烧写失败-------------------------"));
    QVERIFY2(interrupted.match(lines.last()).hasMatch(), qPrintable(ended.log));
    QVERIFY2(ended.err.contains(lines.last()), qPrintable(ended.err));
  } else {
    QVERIFY2(lines.isEmpty(), qPrintable(ended.log));
    QVERIFY2(!ended.err.contains(QStringLiteral("interrupted")), qPrintable(ended.err));
  }
}

void AppTest::aSignalDuringADeviceOperationClosesTheWindowToo() {
  // The virtual cable sends SIGINT at its third write, before the device is
  // put in ISP mode; whether the check sees it before its end depends on
  // when the window's thread passes it on.
  QTemporaryDir work;
  const Ended ended = RunDriven(QStringLiteral("blank"),
                                {QStringLiteral("--cable"), QStringLiteral("sim:XC9572XL,interrupt=3")}, work.path());
  QCOMPARE(ended.code, 130);
  const QStringList lines = ended.log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (ended.lamp == QStringLiteral("green")) {
    QCOMPARE(lines, QStringList{"blank-check: the XC9572XL is blank"});
    return;
  }
  QCOMPARE(ended.lamp, QStringLiteral("red"));
  QCOMPARE(lines, QStringList{"interrupted: stopped before the device was put in ISP mode; it was not changed"});
  QVERIFY2(ended.err.contains(lines[0]), qPrintable(ended.err));
}

void AppTest::aFileOnTheCommandLineOpensAsTheOpenButtonDoes_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("log");
  QTest::addColumn<bool>("staged");
  QTest::newRow("a fuse map, by a relative path") << "cpld/../top.jed"
                                                  << "%1\n文件对应的芯片为XC9572XL\n"
                                                  << true;
  QTest::newRow("a missing file") << "missing.svf"
                                  << "%1\n您加载的是SVF文件\n无法打开文件\n"
                                  << false;
  QTest::newRow("an XSVF file that goes on past its XCOMPLETE") << "long.xsvf"
                                                                << "%1\n您加载的是XSVF文件\n无法打开文件\n"
                                                                << false;
}

void AppTest::aFileOnTheCommandLineOpensAsTheOpenButtonDoes() {
  QFETCH(QString, file);
  QFETCH(QString, log);
  QFETCH(bool, staged);
  QTemporaryDir work;
  QVERIFY(QDir(work.path()).mkdir(QStringLiteral("cpld")));
  QVERIFY(QFile::copy(kExampleJed, work.filePath(QStringLiteral("top.jed"))));
  QFile xsvf(work.filePath(QStringLiteral("long.xsvf")));
  QVERIFY(xsvf.open(QIODevice::WriteOnly));
  xsvf.write(QByteArray("\x02\x08\xff\x00\x02", 5));
  xsvf.close();
  const Ended ended = RunDriven(QStringLiteral("close"),
                                {QStringLiteral("--cable"), QStringLiteral("sim:XC9572XL"), file}, work.path());
  QCOMPARE(ended.code, 0);
  const QString fullPath = QDir::cleanPath(work.filePath(file));
  QCOMPARE(ended.log, log.arg(QString::fromUtf8("打开烧写文件") + fullPath));
  QCOMPARE(ended.lamp, QStringLiteral("none"));
  // Options never changed: no settings file.
  QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("config"))));
  const QString script = work.filePath(QStringLiteral("temp/") + QFileInfo(file).completeBaseName());
  QCOMPARE(QFileInfo(script).size() > 0, staged);
}

void AppTest::withoutADisplayOptionsComeFirstThenTheWindowSaysSo_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("platform");
  QTest::addColumn<QString>("display");
  QTest::addColumn<int>("code");
  QTest::addColumn<bool>("saysNoDisplay");
  QTest::newRow("nothing set") << QStringList{} << ""
                               << "" << 1 << true;
  QTest::newRow("a display that does not answer") << QStringList{} << "xcb"
                                                  << ":4093" << 1 << true;
  QTest::newRow("a file too") << QStringList{"top.jed"} << ""
                              << "" << 1 << true;
  QTest::newRow("a bad option") << QStringList{"--cabel", "sim"} << ""
                                << "" << 64 << false;
  QTest::newRow("a bad cable spec") << QStringList{"--cable", "sim:XC1"} << ""
                                    << "" << 64 << false;
  QTest::newRow("two files") << QStringList{"a.jed", "b.jed"} << ""
                             << "" << 64 << false;
  QTest::newRow("a bad position") << QStringList{"--position", "abc"} << ""
                                  << "" << 64 << false;
  QTest::newRow("a bad --max-tck") << QStringList{"--max-tck", "fast", "--cable", "sim"} << "offscreen"
                                   << "" << 64 << false;
  QTest::newRow("a bad position, with a display") << QStringList{"--position", "abc", "--cable", "sim"} << "offscreen"
                                                  << "" << 64 << false;
  QTest::newRow("help") << QStringList{"--help"} << ""
                        << "" << 0 << false;
}

void AppTest::withoutADisplayOptionsComeFirstThenTheWindowSaysSo() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, platform);
  QFETCH(QString, display);
  QFETCH(int, code);
  QFETCH(bool, saysNoDisplay);
  QTemporaryDir work;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
    environment.remove(QString::fromLatin1(name));
  }
  if (!platform.isEmpty()) environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display);
  const Ended ended = Run(QStringLiteral(MARVOLT_WINDOW), arguments, work.path(), environment);
  QCOMPARE(ended.code, code);
  const QString noDisplay = QStringLiteral(
      "marvolt: no display found, so the window cannot open (is DISPLAY or WAYLAND_DISPLAY set?).\n"
      "marvolt-cli does the same work without one: marvolt-cli program FILE (see marvolt-cli --help).\n");
  if (!saysNoDisplay) {
    QVERIFY2(!ended.err.contains(QStringLiteral("no display")), qPrintable(ended.err));
  } else if (platform.isEmpty()) {
    QCOMPARE(ended.err, noDisplay);
  } else {
    // After what Qt had to say about the display it tried.
    QVERIFY2(ended.err.endsWith(noDisplay), qPrintable(ended.err));
  }
}

}  // namespace marvolt

QTEST_GUILESS_MAIN(marvolt::AppTest)
#include "app_test.moc"
