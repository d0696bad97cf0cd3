// The Options dialog: the cable, the speed, the program options and the
// position, for the window's next open and run.
#pragma once

#include <QDialog>
#include <vector>

#include "ui/window_options.h"
#include "ui/window_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace marvolt {

class COptionsDlg final : public QDialog {
  Q_OBJECT

 public:
  static QString Title();

  // Shows `current`; `cables` fills the cable list.
  COptionsDlg(const WindowOptions& current, const std::vector<CableChoice>& cables, QWidget* parent = nullptr);

  // What the dialog shows now (the file is not among them).
  WindowOptions options() const;

  // OK: closes only when the options can be used, else says why.
  void accept() override;

 private:
  QComboBox* cable_ = nullptr;
  QCheckBox* fast_ = nullptr;
  QCheckBox* verify_ = nullptr;
  QCheckBox* noProtect_ = nullptr;
  QLineEdit* position_ = nullptr;
  QLineEdit* irLengths_ = nullptr;
  QLabel* refusal_ = nullptr;
};

}  // namespace marvolt
