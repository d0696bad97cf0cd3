// The command line of the window program.
#include <QtTest>

#include "control/exit_codes.h"
#include "ui/window_options.h"

namespace marvolt {

class OptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void parsesTheCableOrExits_data();
  void parsesTheCableOrExits();
  void refusesABadJobAtStart_data();
  void refusesABadJobAtStart();
};

void OptionsTest::parsesTheCableOrExits_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("runs");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("cable");
  // The file to open; for an exit, the message where it matters.
  QTest::addColumn<QString>("text");
  QTest::newRow("default is the real cable") << QStringList{"marvolt"} << true << 0 << "ftdi"
                                             << "";
  QTest::newRow("virtual cable") << QStringList{"marvolt", "--cable", "sim:XC9572XL"} << true << 0 << "sim:XC9572XL"
                                 << "";
  QTest::newRow("joined form") << QStringList{"marvolt", "--cable=sim:XC95108,slow"} << true << 0 << "sim:XC95108,slow"
                               << "";
  QTest::newRow("a file to open") << QStringList{"marvolt", "top.jed", "--cable", "sim"} << true << 0 << "sim"
                                  << "top.jed";
  QTest::newRow("help") << QStringList{"marvolt", "--help"} << false << 0 << ""
                        << "";
  QTest::newRow("unknown option") << QStringList{"marvolt", "--cabel", "x"} << false << 64 << ""
                                  << "";
  QTest::newRow("missing value") << QStringList{"marvolt", "--cable"} << false << 64 << ""
                                 << "";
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
    QCOMPARE(QString::fromStdString(parsed.options.job.cable), cable);
    QCOMPARE(parsed.options.file, text);
  } else {
    QCOMPARE(parsed.exitCode, exitCode);
    QVERIFY(!parsed.message.isEmpty());
    if (!text.isEmpty()) QCOMPARE(parsed.message, text);
  }
}

// What the window reads at start, before any display is looked for: the
// command line's words and exit code for each kind of bad option.
void OptionsTest::refusesABadJobAtStart_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("exitCode");  // 0: a job
  QTest::addColumn<QString>("text");
  QTest::newRow("position word") << QStringList{"marvolt", "--position", "abc"} << 64
                                 << "--position takes a position from 1 or auto, not \"abc\"";
  QTest::newRow("position 0") << QStringList{"marvolt", "--position", "0"} << 64
                              << "--position takes a position from 1 or auto, not \"0\"";
  QTest::newRow("ir lengths alone") << QStringList{"marvolt", "--ir-lengths", "8,8"} << 64
                                    << "--ir-lengths goes with --position";
  QTest::newRow("ir lengths malformed") << QStringList{"marvolt", "--position", "2", "--ir-lengths", "8,x"} << 64
                                        << "--ir-lengths takes the lengths of every position, 2 to 32 bits each, "
                                           "as L1,L2,...";
  QTest::newRow("unknown cable") << QStringList{"marvolt", "--cable", "usb"} << 64
                                 << "unknown cable \"usb\" (expected ftdi, ftdi:all, ftdi:index=N, ftdi:serial=S, "
                                    "ftdi:desc=TEXT, ftdi:board=NAME, ftdi:channel=A|B|C|D (the ftdi keys combine, "
                                    "comma-separated) or sim[:ITEM[/ITEM...]][,option...])";
  QTest::newRow("max tck word") << QStringList{"marvolt", "--max-tck", "slow"} << 64
                                << "--max-tck takes the highest TCK in Hz, from 458 up (250000, 2.5E5, 250k or 1M), "
                                   "not \"slow\"";
  QTest::newRow("max tck below the slowest") << QStringList{"marvolt", "--max-tck", "457"} << 64
                                             << "--max-tck takes the highest TCK in Hz, from 458 up (250000, 2.5E5, "
                                                "250k or 1M), not \"457\"";
  QTest::newRow("a position of a chain") << QStringList{"marvolt",    "--cable", "sim:XC95108/XC9572XL",
                                                        "--position", "auto",    "--ir-lengths",
                                                        "8,8",        "--fast",  "--max-tck",
                                                        "250k"}
                                         << 0 << "";
}

void OptionsTest::refusesABadJobAtStart() {
  QFETCH(QStringList, arguments);
  QFETCH(int, exitCode);
  QFETCH(QString, text);
  const ParsedArguments parsed = ParseWindowArguments(arguments);
  QCOMPARE(parsed.outcome, ParsedArguments::Outcome::Run);
  const Result<Job> job = JobOf(parsed.options);
  if (exitCode == 0) {
    QVERIFY(job.ok());
    QCOMPARE(job->placement.kind, Placement::Kind::Auto);
    QCOMPARE(job->speed, Speed::Fast);
    QCOMPARE(job->maxTckHz, 250000.0);
    return;
  }
  QVERIFY(!job.ok());
  QCOMPARE(ExitCodeOf(job.refusal()), exitCode);
  QCOMPARE(QString::fromStdString(job.refusal().text), text);
}

}  // namespace marvolt

QTEST_GUILESS_MAIN(marvolt::OptionsTest)
#include "options_test.moc"
