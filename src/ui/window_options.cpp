#include "ui/window_options.h"

#include <QCommandLineParser>

#include "cli/exit_codes.h"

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

  ParsedArguments parsed;
  if (!parser.parse(arguments)) {
    parsed.outcome = ParsedArguments::Outcome::Exit;
    parsed.exitCode = cli::kExitUsage;
    parsed.message = parser.errorText() + QLatin1Char('\n');
    return parsed;
  }
  if (!parser.positionalArguments().isEmpty()) {
    parsed.outcome = ParsedArguments::Outcome::Exit;
    parsed.exitCode = cli::kExitUsage;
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
  return parsed;
}

}  // namespace marvolt
