#include "ui/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "ui/artwork.h"
#include "ui/dialog_units.h"
#include "util/i18n.h"

namespace marvolt {
namespace {

constexpr int kIconPixels = 32;  // the desktop's standard icon size

QLabel* AddText(QDialog* dialog, const char* text, QRect where) {
  auto* label = new QLabel(QString::fromUtf8(Tr(text)), dialog);
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(where);
  return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(Tr("关于norb_program")));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(DialogFont());
  const DialogUnits du = DialogUnitsOf(font());
  setFixedSize(du.Size(242, 74));

  auto* icon = new QLabel(this);
  icon->setPixmap(QPixmap::fromImage(MakeAppIconImage(kIconPixels)));
  icon->setGeometry(QRect(du.X(14), du.Y(14), kIconPixels, kIconPixels));

  AddText(this, N_("norb_program，版本 1.2"), du.Rect(42, 14, 114, 8));
  AddText(this, N_("支持执行标准SVF文件"), du.Rect(43, 26, 192, 8));
  AddText(this, N_("支持烧写XC9500XL和XC9500系列芯片"), du.Rect(43, 37, 192, 8));

  auto* ok = new QPushButton(QString::fromUtf8(Tr("确定")), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  ok->setGeometry(du.Rect(185, 52, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ok->setFocus();
}

}  // namespace marvolt
