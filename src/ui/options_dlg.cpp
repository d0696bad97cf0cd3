#include "ui/options_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "util/i18n.h"

namespace marvolt {
namespace {

QString Text(const char* translated) { return QString::fromUtf8(translated); }

template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

QString COptionsDlg::Title() { return Text(Tr("选项")); }

COptionsDlg::COptionsDlg(const WindowOptions& current, const std::vector<CableChoice>& cables, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Title());
  auto* form = new QFormLayout;

  cable_ = Named(new QComboBox(this), "cable");
  for (const CableChoice& choice : cables) {
    cable_->addItem(choice.label, QString::fromStdString(choice.spec));
    if (choice.spec == current.job.cable) cable_->setCurrentIndex(cable_->count() - 1);
  }
  form->addRow(Text(Tr("下载器(&C)：")), cable_);

  fast_ = Named(new QCheckBox(Text(Tr("快速(&F)：采用厂家的最短等待时间，减少USB往返")), this), "fast");
  fast_->setChecked(current.job.fast);
  fast_->setToolTip(Text(Tr("放弃等待时间的两倍余量：老化的XC9500可能因此擦除失败。")));
  form->addRow(fast_);
  verify_ = Named(new QCheckBox(Text(Tr("XC9500：烧写后逐字节校验(&V)")), this), "verify");
  verify_->setChecked(current.job.verify);
  form->addRow(verify_);
  noProtect_ = Named(new QCheckBox(Text(Tr("不加密(&N)")), this), "noProtect");
  noProtect_->setChecked(current.job.noProtect);
  form->addRow(noProtect_);

  position_ = Named(new QLineEdit(QString::fromStdString(current.job.position), this), "position");
  position_->setPlaceholderText(Text(Tr("JTAG链上唯一的器件")));
  form->addRow(Text(Tr("器件位置(&P)（1、2……或auto）：")), position_);
  irLengths_ = Named(new QLineEdit(QString::fromStdString(current.job.irLengths), this), "irLengths");
  irLengths_->setMinimumWidth(irLengths_->fontMetrics().horizontalAdvance(Text(Tr("L1,L2,...（JTAG链需要时填写）"))) +
                              irLengths_->fontMetrics().averageCharWidth() * 2);
  irLengths_->setPlaceholderText(Text(Tr("L1,L2,...（JTAG链需要时填写）")));
  form->addRow(Text(Tr("指令寄存器长度(&I)：")), irLengths_);

  refusal_ = Named(new QLabel(this), "refusal");
  refusal_->setWordWrap(true);
  refusal_->setStyleSheet(QStringLiteral("color: #b00000"));
  refusal_->hide();

  auto* note =
      new QLabel(Text(Tr("更改从下一次打开文件和烧录起生效，并保留到下次启动；启动时命令行给出的选项优先。")), this);
  note->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Qt's own button texts follow Qt's translations, not the window's language.
  buttons->button(QDialogButtonBox::Ok)->setText(Text(Tr("确定")));
  buttons->button(QDialogButtonBox::Cancel)->setText(Text(Tr("取消")));
  connect(buttons, &QDialogButtonBox::accepted, this, &COptionsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(refusal_);
  layout->addWidget(buttons);
}

WindowOptions COptionsDlg::options() const {
  WindowOptions options;
  options.job.cable = cable_->currentData().toString().toStdString();
  options.job.fast = fast_->isChecked();
  options.job.verify = verify_->isChecked();
  options.job.noProtect = noProtect_->isChecked();
  options.job.position = position_->text().trimmed().toStdString();
  options.job.irLengths = irLengths_->text().trimmed().toStdString();
  return options;
}

void COptionsDlg::accept() {
  const QString why = CheckOptions(options());
  if (!why.isEmpty()) {
    refusal_->setText(why);
    refusal_->show();
    return;
  }
  QDialog::accept();
}

}  // namespace marvolt
