// The window's options kept from one start to the next. Nothing is read
// from or written to the settings file unless the user changed an option in
// the Options dialog once; options given on the command line win over it
// for as long as that window is open.
#pragma once

#include <QSettings>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/window_options.h"

class QWidget;

namespace marvolt {

class DiagnosticSink;
class Session;
class StopToken;

// The settings file of the window (QSettings' place for "marvolt").
std::unique_ptr<QSettings> OpenWindowSettings();

// What a start of the window works with: each option from the command line
// where it was given there, else as stored, else its default.
WindowOptions WithStoredOptions(const WindowOptions& commandLine, const QSettings& settings);

// Writes the options that differ between `before` and `after`, and only those.
void StoreChangedOptions(const WindowOptions& before, const WindowOptions& after, QSettings& settings);

// Why `options` cannot be used (empty when they can): a bad position, IR
// lengths or cable spec.
QString CheckOptions(const WindowOptions& options);

// Makes `after` the options of the session's next open and run; the cable
// run is made anew when the cable, the speed or the position changed.
// Empty, or why it could not be done.
QString ApplyOptions(Session& session, const WindowOptions& before, const WindowOptions& after, DiagnosticSink& sink,
                     StopToken* stop);

// One entry of the dialog's cable list: the spec and what the list shows.
struct CableChoice {
  std::string spec;
  QString label;
};

// The cables the dialog offers: the first FTDI cable found, each port with
// an MPSSE that the cable listing finds, the virtual cable given on the
// command line, and `current` when it is none of those.
std::vector<CableChoice> CableChoices(const std::string& current, const std::string& virtualCable);

bool SameOptions(const WindowOptions& a, const WindowOptions& b);

// The Options command of one window: shows the dialog, applies and stores
// what the user changed.
class WindowSettings {
 public:
  // `commandLine` as parsed; the options in use start as WithStoredOptions.
  WindowSettings(const WindowOptions& commandLine, std::function<std::unique_ptr<QSettings>()> open);

  const WindowOptions& current() const { return current_; }
  // The cable given on the command line when it is the virtual one: offered
  // in the dialog's list beside the cables found.
  const std::string& virtualCable() const { return virtualCable_; }

  // Runs the dialog over `parent`; on OK applies the changes to `session`
  // and stores them.
  void Edit(QWidget* parent, Session& session, DiagnosticSink& sink, StopToken* stop);

  // The chain dialog's choice: `position` holds for the session's next
  // operations and runs, as one set in the dialog does, for as long as the
  // window is open; nothing is stored. Empty, or why it could not be done.
  QString ChoosePosition(unsigned position, Session& session, DiagnosticSink& sink, StopToken* stop);

 private:
  std::function<std::unique_ptr<QSettings>()> open_;
  WindowOptions current_;
  std::string virtualCable_;
};

}  // namespace marvolt
