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
  QTest::newRow("default is the real cable") << QStringList{"marvolt"} << true << 0 << "ftdi";
  QTest::newRow("virtual cable") << QStringList{"marvolt", "--cable", "sim:XC9572XL"} << true << 0
                                 << "sim:XC9572XL";
  QTest::newRow("joined form") << QStringList{"marvolt", "--cable=sim:XC95108,slow"} << true << 0
                               << "sim:XC95108,slow";
  QTest::newRow("help") << QStringList{"marvolt", "--help"} << false << 0 << "";
  QTest::newRow("unknown option") << QStringList{"marvolt", "--cabel", "x"} << false << 64 << "";
  QTest::newRow("missing value") << QStringList{"marvolt", "--cable"} << false << 64 << "";
  QTest::newRow("stray argument") << QStringList{"marvolt", "top.jed"} << false << 64 << "";
}

void OptionsTest::parsesTheCableOrExits() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, runs);
  QFETCH(int, exitCode);
  QFETCH(QString, cable);
  const ParsedArguments parsed = ParseWindowArguments(arguments);
  QCOMPARE(parsed.outcome == ParsedArguments::Outcome::Run, runs);
  if (runs) {
    QCOMPARE(QString::fromStdString(parsed.options.cable), cable);
  } else {
    QCOMPARE(parsed.exitCode, exitCode);
    QVERIFY(!parsed.message.isEmpty());
  }
}

}  // namespace marvolt

QTEST_GUILESS_MAIN(marvolt::OptionsTest)
#include "options_test.moc"
