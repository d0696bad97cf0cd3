// The About box: the program's name, version and what it supports.
#pragma once

#include <QDialog>

namespace marvolt {

class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace marvolt
