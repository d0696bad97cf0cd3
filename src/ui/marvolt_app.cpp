#include "ui/marvolt_app.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "control/exit_codes.h"
#include "control/session.h"
#include "control/signal_watch.h"
#include "ui/artwork.h"
#include "ui/chain_dlg.h"
#include "ui/device_flows.h"
#include "ui/marvolt_dlg.h"
#include "ui/sound_player.h"
#include "ui/window_options.h"
#include "ui/window_settings.h"
#include "util/diag.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {
namespace {

// The desktop platforms Qt picks by itself (xcb, wayland) need one of these;
// any other (offscreen, vnc, ...) is asked for by name.
bool MayHaveDisplay() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void SayNoDisplay() { std::fputs(NoDisplayText().toLocal8Bit().constData(), stderr); }

// Only while QApplication starts: a platform that cannot reach its display
// ends Qt with a fatal message, which would abort the program.
void ExitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
    return;
  }
  std::fflush(stdout);
  SayNoDisplay();
  std::_Exit(kExitNoDisplay);
}

}  // namespace

QString InterruptedLine(const RunReach& reach, std::uint32_t line) {
  return QString::fromUtf8(Tr("interrupted")) + QString::fromStdString(DescribeStop(reach, line));
}

QString NoDisplayText() {
  return QString::fromUtf8(
      Tr("marvolt: no display found, so the window cannot open (is DISPLAY or WAYLAND_DISPLAY "
         "set?).\nmarvolt-cli does the same work without one: marvolt-cli program FILE (see "
         "marvolt-cli --help).\n"));
}

int CMarvoltApp::InitInstance() {
  // Before any thread starts, so that every thread leaves the signals to it.
  SignalWatch watch;
  SignalWatch::Observer stopRequested(watch);
  QStringList arguments;
  for (int i = 0; i < argc_; ++i) arguments << QString::fromLocal8Bit(argv_[i]);
  const ParsedArguments parsed = ParseWindowArguments(arguments);
  if (parsed.outcome == ParsedArguments::Outcome::Exit) {
    std::fputs(parsed.message.toLocal8Bit().constData(), parsed.exitCode == kExitOk ? stdout : stderr);
    return parsed.exitCode;
  }

  // The player's and the engine's diagnostics go to standard output, as the
  // command line's do; the window shows only the message log.
  StdoutSink sink;
  // The command line's own options are refused in its words first; then
  // what the Options dialog stored fills in what it does not say.
  if (const Result<Job> given = JobOf(parsed.options); !given) {
    std::fprintf(stderr, "%s\n", given.refusal().text.c_str());
    return ExitCodeOf(given.refusal());
  }
  WindowSettings settings(parsed.options, OpenWindowSettings);
  const Result<Job> job = JobOf(settings.current());
  if (!job) {
    std::fprintf(stderr, "%s\n", job.refusal().text.c_str());
    return ExitCodeOf(job.refusal());
  }
  Result<std::unique_ptr<Session>> made = Session::Create(*job, sink, &stopRequested);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.refusal().text.c_str());
    return ExitCodeOf(made.refusal());
  }
  Session& session = **made;

  // Every option has been checked: only now is the display looked for.
  if (!MayHaveDisplay()) {
    SayNoDisplay();
    return kExitNoDisplay;
  }
  const QtMessageHandler qtMessages = qInstallMessageHandler(ExitOnFatal);
  QApplication app(argc_, argv_);
  qInstallMessageHandler(qtMessages);
  // QApplication sets the whole locale from the environment; the language
  // chosen for the messages must hold again.
  SetUpMessages();
  QCoreApplication::setApplicationName(QStringLiteral("marvolt"));
  QApplication::setWindowIcon(MakeAppIcon());
  // Next to the binary for a build tree, then where an install puts them.
  QtSoundPlayer sounds(QStringList{QCoreApplication::applicationDirPath(), QStringLiteral(MARVOLT_DATA_DIR)});
  {
    // Outlives the window, which waits for an operation still going on.
    DeviceFlows device(session);
    CMarvoltDlg dialog(session, sounds);
    session.SetProgressCallback(dialog.ProgressCallback());
    dialog.SetOptionsCommand([&settings, &dialog, &session, &sink, &stopRequested] {
      settings.Edit(&dialog, session, sink, &stopRequested);
    });
    dialog.SetDeviceCommands(device, [&settings, &dialog, &session, &sink, &stopRequested](unsigned position) {
      const QString error = settings.ChoosePosition(position, session, sink, &stopRequested);
      if (!error.isEmpty()) QMessageBox::warning(&dialog, CChainDlg::Title(), error);
    });
    // A signal closes the window once a run going on has stopped cleanly.
    QSocketNotifier notifier(watch.fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &dialog, [&watch, &notifier, &dialog, &session, &device] {
      watch.Poll();
      if (watch.signal() == 0) return;
      notifier.setEnabled(false);
      dialog.CloseAfterRun([&session, &device] {
        if (!device.interruptedLine().empty()) {
          const QString line = QString::fromStdString(device.interruptedLine());
          std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
          return line;
        }
        if (session.flows().lastPlayResult() != PlayResult::Interrupted) return QString();
        const SvfPlayer& player = session.run().player();
        const QString line = InterruptedLine(player.reach(), player.stopped_line());
        // The window is gone right after; the terminal keeps the line.
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        return line;
      });
    });
    if (!parsed.options.file.isEmpty()) {
      QMetaObject::invokeMethod(
          &dialog, [&dialog, &parsed] { dialog.OpenFileNamed(parsed.options.file); }, Qt::QueuedConnection);
    }
    dialog.exec();
    session.SetProgressCallback(nullptr);
  }
  return watch.signal() != 0 ? ExitCodeForSignal(watch.signal()) : kExitOk;
}

}  // namespace marvolt
