#include "ui/marvolt_app.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "cli/exit_codes.h"
#include "control/session.h"
#include "ui/artwork.h"
#include "ui/marvolt_dlg.h"
#include "ui/sound_player.h"
#include "ui/window_options.h"
#include "util/diag.h"

namespace marvolt {

int CMarvoltApp::InitInstance() {
  QStringList arguments;
  for (int i = 0; i < argc_; ++i) arguments << QString::fromLocal8Bit(argv_[i]);
  const ParsedArguments parsed = ParseWindowArguments(arguments);
  if (parsed.outcome == ParsedArguments::Outcome::Exit) {
    std::fputs(parsed.message.toLocal8Bit().constData(),
               parsed.exitCode == cli::kExitOk ? stdout : stderr);
    return parsed.exitCode;
  }

  // The player's and the engine's diagnostics go to standard output, as the
  // command line's do; the window shows only the message log.
  StdoutSink sink;
  Session::Made made = Session::Create(parsed.options.cable, sink);
  if (!made.session) {
    std::fprintf(stderr, "%s\n", made.error.c_str());
    return cli::kExitUsage;
  }
  Session& session = *made.session;

  QApplication app(argc_, argv_);
  QCoreApplication::setApplicationName(QStringLiteral("marvolt"));
  QApplication::setWindowIcon(MakeAppIcon());
  // Next to the binary for a build tree, then where an install puts them.
  QtSoundPlayer sounds(QStringList{QCoreApplication::applicationDirPath(), QStringLiteral(MARVOLT_DATA_DIR)});
  {
    CMarvoltDlg dialog(session, sounds);
    session.SetProgressCallback(dialog.ProgressCallback());
    dialog.exec();
    session.SetProgressCallback(nullptr);
  }
  return cli::kExitOk;
}

}  // namespace marvolt
