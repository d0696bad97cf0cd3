#include "ui/options_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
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

QString COptionsDlg::Title() { return Text(Tr("Options")); }

COptionsDlg::COptionsDlg(const WindowOptions& current, const std::vector<CableChoice>& cables, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Title());
  auto* form = new QFormLayout;

  cable_ = Named(new QComboBox(this), "cable");
  for (const CableChoice& choice : cables) {
    cable_->addItem(choice.label, QString::fromStdString(choice.spec));
    if (choice.spec == current.cable) cable_->setCurrentIndex(cable_->count() - 1);
  }
  form->addRow(Text(Tr("&Cable:")), cable_);

  fast_ = Named(new QCheckBox(Text(Tr("&Fast: the maker's minimum waits and few USB round trips")), this), "fast");
  fast_->setChecked(current.fast);
  fast_->setToolTip(Text(Tr("Gives up the 2x margin of the waits: an aged XC9500 may then fail its erase.")));
  form->addRow(fast_);
  verify_ = Named(new QCheckBox(Text(Tr("XC9500: a &verify pass after programming")), this), "verify");
  verify_->setChecked(current.verify);
  form->addRow(verify_);
  noProtect_ = Named(new QCheckBox(Text(Tr("&No read protection")), this), "noProtect");
  noProtect_->setChecked(current.noProtect);
  form->addRow(noProtect_);

  position_ = Named(new QLineEdit(QString::fromStdString(current.position), this), "position");
  position_->setPlaceholderText(Text(Tr("the one device of the chain")));
  form->addRow(Text(Tr("&Position (1, 2, ... or auto):")), position_);
  irLengths_ = Named(new QLineEdit(QString::fromStdString(current.irLengths), this), "irLengths");
  irLengths_->setMinimumWidth(
      irLengths_->fontMetrics().horizontalAdvance(Text(Tr("L1,L2,... if the chain needs them"))) +
      irLengths_->fontMetrics().averageCharWidth() * 2);
  irLengths_->setPlaceholderText(Text(Tr("L1,L2,... if the chain needs them")));
  form->addRow(Text(Tr("&IR lengths:")), irLengths_);

  refusal_ = Named(new QLabel(this), "refusal");
  refusal_->setWordWrap(true);
  refusal_->setStyleSheet(QStringLiteral("color: #b00000"));
  refusal_->hide();

  auto* note = new QLabel(Text(Tr("Changes apply from the next open and run and are kept for the next start of the "
                                  "window; options given on its command line win over them.")),
                          this);
  note->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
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
  options.cable = cable_->currentData().toString().toStdString();
  options.fast = fast_->isChecked();
  options.verify = verify_->isChecked();
  options.noProtect = noProtect_->isChecked();
  options.position = position_->text().trimmed().toStdString();
  options.irLengths = irLengths_->text().trimmed().toStdString();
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
