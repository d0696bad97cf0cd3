// The open dialog of the open button: one filter entry for both kinds of
// script source, and a second one for XSVF files.
#pragma once

#include <QFileDialog>
#include <QString>
#include <memory>

#include "control/flow_view.h"
#include "util/i18n.h"

namespace marvolt {

// Qt takes the patterns from the last parenthesised group of a filter, so the
// name the user sees carries a hidden group of its own.
// Shown through Tr; a translation keeps the patterns' group last.
inline constexpr char kOpenFilter[] = N_("Jed或Svf文件(*.jed,*.svf) (*.jed *.svf)");
inline constexpr char kXsvfFilter[] = N_("XSVF (*.xsvf) (*.xsvf)");

// Qt's own dialog (not the desktop's), so that the filter reads the same on
// every desktop.
std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent);

// The dialogs of Device > Read back... (AcceptSave) and Verify against
// file... (AcceptOpen): JED files only.
inline constexpr char kJedFilter[] = N_("Jed文件(*.jed) (*.jed)");
std::unique_ptr<QFileDialog> MakeJedDialog(QWidget* parent, QFileDialog::AcceptMode mode);

// The full path as the dialog gave it, and its title.
ChosenFile ChosenFileOf(const QString& path);

}  // namespace marvolt
