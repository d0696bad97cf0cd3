#include "ui/window_options.h"

#include <QCommandLineParser>

#include "control/cable_factory.h"
#include "control/exit_codes.h"
#include "util/i18n.h"

namespace marvolt {

ParsedArguments ParseWindowArguments(const QStringList& arguments) {
  QCommandLineParser parser;
  const auto text = [](const char* translated) { return QString::fromUtf8(translated); };
  parser.setApplicationDescription(text(Tr("Marvolt: program XC9500 and XC9500XL CPLDs through an FTDI MPSSE cable")));
  // Parsed before any QApplication exists, so that help and usage errors need
  // no display; Qt's own options are therefore not taken here (Qt reads the
  // same settings from its QT_* environment variables).
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, text(Tr("Displays this help.")));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, text(Tr("Displays the version.")));
  parser.addOption(help);
  parser.addOption(version);
  const QCommandLineOption cable(QStringLiteral("cable"),
                                 text(Tr("The cable: %1.")).arg(QString::fromUtf8(kCableSpecForms)),
                                 QStringLiteral("SPEC"), QStringLiteral("ftdi"));
  parser.addOption(cable);
  const QCommandLineOption pins(QStringLiteral("pins"), text(Tr(kPinsHelp)),
                                QStringLiteral("LOW_VAL/LOW_DIR[,HIGH_VAL/HIGH_DIR]"));
  parser.addOption(pins);
  const QCommandLineOption fast(
      QStringLiteral("fast"),
      text(Tr("The maker's minimum waits (FREQUENCY 1E6 HZ) and few USB round trips; gives up the 2x "
              "margin of the waits (an aged XC9500 may then fail its erase: program it without --fast).")));
  const QCommandLineOption noProtect(QStringLiteral("no-protect"),
                                     text(Tr("Program JED files without read protection.")));
  const QCommandLineOption verify(QStringLiteral("verify"),
                                  text(Tr("XC9500: read every byte back after programming.")));
  const QCommandLineOption position(
      QStringLiteral("position"),
      text(Tr("Program the device at position N of the JTAG chain (1 is nearest the cable's TDI), or auto: "
              "the one device the file is for.")),
      QStringLiteral("N|auto"));
  const QCommandLineOption irLengths(
      QStringLiteral("ir-lengths"),
      text(Tr("The IR length of every position of the chain, when it holds more than one device that is not "
              "one of the ten.")),
      QStringLiteral("L1,L2,..."));
  const QCommandLineOption maxTck(
      QStringLiteral("max-tck"),
      text(Tr("The highest TCK in Hz, whatever a script's FREQUENCY asks (250000, 2.5E5, 250k or 1M); a wait "
              "given in TCK cycles keeps its cycles and lasts longer.")),
      QStringLiteral("HZ"));
  parser.addOption(fast);
  parser.addOption(maxTck);
  parser.addOption(noProtect);
  parser.addOption(verify);
  parser.addOption(position);
  parser.addOption(irLengths);
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               text(Tr("A .jed, .svf or .xsvf file to open at start, as the open button does.")),
                               QStringLiteral("[FILE]"));

  ParsedArguments parsed;
  if (!parser.parse(arguments)) {
    parsed.outcome = ParsedArguments::Outcome::Exit;
    parsed.exitCode = kExitUsage;
    parsed.message = parser.errorText() + QLatin1Char('\n');
    return parsed;
  }
  // One file at most: a file manager hands one file to each window.
  if (parser.positionalArguments().size() > 1) {
    parsed.outcome = ParsedArguments::Outcome::Exit;
    parsed.exitCode = kExitUsage;
    parsed.message = text(Tr("Unexpected argument: %1\n")).arg(parser.positionalArguments().at(1));
    return parsed;
  }
  if (parser.isSet(help)) {
    parsed.outcome = ParsedArguments::Outcome::Exit;
    parsed.message = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("marvolt"));
    return parsed;
  }
  if (parser.isSet(version)) {
    parsed.outcome = ParsedArguments::Outcome::Exit;
    parsed.message = QStringLiteral("marvolt %1\n").arg(QStringLiteral(MARVOLT_VERSION));
    return parsed;
  }
  parsed.options.job.cable = parser.value(cable).toStdString();
  parsed.options.job.pins = parser.value(pins).toStdString();
  parsed.options.job.fast = parser.isSet(fast);
  parsed.options.job.noProtect = parser.isSet(noProtect);
  parsed.options.job.verify = parser.isSet(verify);
  parsed.options.job.position = parser.value(position).toStdString();
  parsed.options.job.irLengths = parser.value(irLengths).toStdString();
  parsed.options.job.maxTck = parser.value(maxTck).toStdString();
  if (!parser.positionalArguments().isEmpty()) parsed.options.file = parser.positionalArguments().front();
  return parsed;
}

Result<Job> JobOf(const WindowOptions& options) { return ParseJob(options.job); }

}  // namespace marvolt
