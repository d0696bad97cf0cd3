// The chain dialog of Device > Detect chain: the table `marvolt-cli detect`
// prints, one row per position, where the user chooses the position the
// window's next operations and runs work on.
#pragma once

#include <QDialog>
#include <optional>

#include "control/detect.h"

class QPushButton;
class QTableWidget;

namespace marvolt {

class CChainDlg final : public QDialog {
  Q_OBJECT

 public:
  static QString Title();

  // `current`: the position in use, selected at first (none: no row is).
  CChainDlg(const Detection& detection, std::optional<unsigned> current, QWidget* parent = nullptr);

  // The row selected, as a position from 1; only a device of the ten can be.
  std::optional<unsigned> chosen() const;

  QTableWidget* table() const { return table_; }
  QPushButton* useButton() const { return use_; }

 private:
  QTableWidget* table_ = nullptr;
  QPushButton* use_ = nullptr;
};

}  // namespace marvolt
