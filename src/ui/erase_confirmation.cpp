#include "ui/erase_confirmation.h"

#include <QPushButton>

#include "ui/marvolt_dlg.h"
#include "util/i18n.h"

namespace marvolt {

std::unique_ptr<QMessageBox> MakeEraseConfirmation(QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, CMarvoltDlg::Title(),
                                           QString::fromUtf8(Tr("擦除器件？器件中的全部内容将被清除，无法恢复。")),
                                           QMessageBox::Yes | QMessageBox::No, parent);
  // Qt's own button texts carry no Alt key in every language.
  box->button(QMessageBox::Yes)->setText(QString::fromUtf8(Tr("是(&Y)")));
  box->button(QMessageBox::No)->setText(QString::fromUtf8(Tr("否(&N)")));
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  return box;
}

}  // namespace marvolt
