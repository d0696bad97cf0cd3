#include "ui/window_options.h"

#include <QCommandLineParser>

#include "control/exit_codes.h"

namespace marvolt {

ParsedArguments ParseWindowArguments(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Marvolt: program XC9500 and XC9500XL CPLDs through an FTDI MPSSE cable"));
  // Parsed before any QApplication exists, so that help and usage errors need
  // no display; Qt's own options are therefore not taken here (Qt reads the
  // same settings from its QT_* environment variables).
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays this help."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Displays the version."));
  parser.addOption(help);
  parser.addOption(version);
  const QCommandLineOption cable(
      QStringLiteral("cable"),
      QStringLiteral("The cable: ftdi[:...] for the real one, sim:DEVICE[,options] for a virtual "
                     "cable with a virtual CPLD."),
      QStringLiteral("SPEC"), QStringLiteral("ftdi"));
  parser.addOption(cable);
  const QCommandLineOption fast(
      QStringLiteral("fast"),
      QStringLiteral("The maker's minimum waits (FREQUENCY 1E6 HZ) and few USB round trips; gives up the 2x "
                     "margin of the waits (an aged XC9500 may then fail its erase: program it without --fast)."));
  const QCommandLineOption noProtect(QStringLiteral("no-protect"),
                                     QStringLiteral("Program JED files without read protection."));
  const QCommandLineOption verify(QStringLiteral("verify"),
                                  QStringLiteral("XC9500: read every byte back after programming."));
  parser.addOption(fast);
  parser.addOption(noProtect);
  parser.addOption(verify);

  ParsedArguments parsed;
  if (!parser.parse(arguments)) {
    parsed.outcome = ParsedArguments::Outcome::Exit;
    parsed.exitCode = kExitUsage;
    parsed.message = parser.errorText() + QLatin1Char('\n');
    return parsed;
  }
  if (!parser.positionalArguments().isEmpty()) {
    parsed.outcome = ParsedArguments::Outcome::Exit;
    parsed.exitCode = kExitUsage;
    parsed.message =
        QStringLiteral("Unexpected argument: %1\n").arg(parser.positionalArguments().front());
    return parsed;
  }
  if (parser.isSet(help)) {
    parsed.outcome = ParsedArguments::Outcome::Exit;
    parsed.message =
        parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("marvolt"));
    return parsed;
  }
  if (parser.isSet(version)) {
    parsed.outcome = ParsedArguments::Outcome::Exit;
    parsed.message = QStringLiteral("marvolt %1\n").arg(QStringLiteral(MARVOLT_VERSION));
    return parsed;
  }
  parsed.options.cable = parser.value(cable).toStdString();
  parsed.options.fast = parser.isSet(fast);
  parsed.options.noProtect = parser.isSet(noProtect);
  parsed.options.verify = parser.isSet(verify);
  return parsed;
}

}  // namespace marvolt
