#include "ui/open_dialog.h"

#include <QDir>

#include "control/file_kind.h"

namespace marvolt {

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  dialog->setNameFilters({QString::fromUtf8(Tr(kOpenFilter)), QString::fromUtf8(Tr(kXsvfFilter))});
  return dialog;
}

std::unique_ptr<QFileDialog> MakeJedDialog(QWidget* parent, QFileDialog::AcceptMode mode) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  dialog->setNameFilter(QString::fromUtf8(Tr(kJedFilter)));
  dialog->setDefaultSuffix(QStringLiteral("jed"));
  dialog->setWindowTitle(
      QString::fromUtf8(mode == QFileDialog::AcceptSave ? Tr("回读到Jed文件") : Tr("与Jed文件校验")));
  return dialog;
}

ChosenFile ChosenFileOf(const QString& path) {
  ChosenFile chosen;
  chosen.fullPath = QDir::toNativeSeparators(path).toStdString();
  chosen.title = TitleOfPath(chosen.fullPath);
  return chosen;
}

}  // namespace marvolt
