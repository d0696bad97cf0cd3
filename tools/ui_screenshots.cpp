// Draws the README's pictures of the window, offscreen and in English, over
// the virtual chain of a foreign device, an XC9572XL and an XC95108:
//   LANGUAGE=en QT_QPA_PLATFORM=offscreen marvolt-ui-screenshots docs/images
// device-menu.png: the context menu with its Device menu open;
// chain-dialog.png: the chain dialog, position 3 chosen.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "control/device_job.h"
#include "control/session.h"
#include "ui/chain_dlg.h"
#include "ui/device_flows.h"
#include "ui/marvolt_dlg.h"
#include "ui/sound_player.h"
#include "ui/window_options.h"
#include "util/diag.h"
#include "util/i18n.h"

namespace {

using namespace marvolt;

constexpr const char* kChain = "sim:tap:0a001093:6/XC9572XL/XC95108";

class Silence final : public SoundPlayer {
 public:
  void Play(const QString&) override {}
};

// Every widget where it is on the screen, on one picture.
QPixmap Together(const std::vector<QWidget*>& widgets) {
  QRect area;
  for (QWidget* widget : widgets) area |= widget->frameGeometry();
  QPixmap picture(area.size());
  picture.fill(Qt::white);
  QPainter painter(&picture);
  for (QWidget* widget : widgets)
    painter.drawPixmap(widget->frameGeometry().topLeft() - area.topLeft(), widget->grab());
  return picture;
}

bool Save(const QPixmap& picture, const QString& path) {
  if (picture.save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: LANGUAGE=en QT_QPA_PLATFORM=offscreen %s OUTDIR\n", argv[0]);
    return 64;
  }
  QApplication app(argc, argv);
  SetUpMessages();
  const QDir out(QString::fromLocal8Bit(argv[1]));

  WindowOptions options;
  options.cable = kChain;
  const Result<Job> job = JobOf(options);
  if (!job) return 1;
  StringSink sink;
  Result<std::unique_ptr<Session>> made = Session::Create(*job, sink);
  if (!made) return 1;
  Session& session = **made;
  Silence sounds;
  DeviceFlows device(session);
  CMarvoltDlg window(session, sounds);
  window.SetOptionsCommand([] {});
  window.SetDeviceCommands(device, [](unsigned) {});
  window.move(0, 0);
  window.show();
  QApplication::processEvents();

  const QPoint at = window.mapToGlobal(QPoint(window.width() / 5, window.height() / 3));
  QContextMenuEvent event(QContextMenuEvent::Mouse, window.mapFromGlobal(at), at);
  QApplication::sendEvent(&window, &event);
  QApplication::processEvents();
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (menu == nullptr) return 1;
  QAction* deviceEntry = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->menu() != nullptr) deviceEntry = action;
  }
  if (deviceEntry == nullptr) return 1;
  menu->setActiveAction(deviceEntry);
  deviceEntry->menu()->popup(menu->mapToGlobal(menu->actionGeometry(deviceEntry).topRight()));
  QApplication::processEvents();
  deviceEntry->menu()->setActiveAction(deviceEntry->menu()->actions().front());
  QApplication::processEvents();
  if (!Save(Together({&window, menu, deviceEntry->menu()}), out.filePath(QStringLiteral("device-menu.png")))) return 73;
  deviceEntry->menu()->close();
  menu->close();

  DeviceJob detect(session.run());
  const Result<Detection> chain = detect.Detect();
  if (!chain) return 1;
  CChainDlg dialog(*chain, 3, &window);
  dialog.show();
  QApplication::processEvents();
  if (!Save(dialog.grab(), out.filePath(QStringLiteral("chain-dialog.png")))) return 73;
  return 0;
}
