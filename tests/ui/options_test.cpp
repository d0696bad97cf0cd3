// The command line of the window program.
#include <QtTest>

#include "ui/window_options.h"

namespace marvolt {

class OptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void parsesTheCableOrExits_data();
  void parsesTheCableOrExits();
};

void OptionsTest::parsesTheCableOrExits_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("runs");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("cable");
  // The file to open; for an exit, the message where it matters.
  QTest::addColumn<QString>("text");
  QTest::newRow("default is the real cable") << QStringList{"marvolt"} << true << 0 << "ftdi" << "";
  QTest::newRow("virtual cable") << QStringList{"marvolt", "--cable", "sim:XC9572XL"} << true << 0
                                 << "sim:XC9572XL" << "";
  QTest::newRow("joined form") << QStringList{"marvolt", "--cable=sim:XC95108,slow"} << true << 0
                               << "sim:XC95108,slow" << "";
  QTest::newRow("a file to open") << QStringList{"marvolt", "top.jed", "--cable", "sim"} << true << 0 << "sim"
                                  << "top.jed";
  QTest::newRow("help") << QStringList{"marvolt", "--help"} << false << 0 << "" << "";
  QTest::newRow("unknown option") << QStringList{"marvolt", "--cabel", "x"} << false << 64 << "" << "";
  QTest::newRow("missing value") << QStringList{"marvolt", "--cable"} << false << 64 << "" << "";
  QTest::newRow("a second file") << QStringList{"marvolt", "top.jed", "b.svf"} << false << 64 << ""
                                 << "Unexpected argument: b.svf\n";
}

void OptionsTest::parsesTheCableOrExits() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, runs);
  QFETCH(int, exitCode);
  QFETCH(QString, cable);
  QFETCH(QString, text);
  const ParsedArguments parsed = ParseWindowArguments(arguments);
  QCOMPARE(parsed.outcome == ParsedArguments::Outcome::Run, runs);
  if (runs) {
    QCOMPARE(QString::fromStdString(parsed.options.cable), cable);
    QCOMPARE(parsed.options.file, text);
  } else {
    QCOMPARE(parsed.exitCode, exitCode);
    QVERIFY(!parsed.message.isEmpty());
    if (!text.isEmpty()) QCOMPARE(parsed.message, text);
  }
}

}  // namespace marvolt

QTEST_GUILESS_MAIN(marvolt::OptionsTest)
#include "options_test.moc"
