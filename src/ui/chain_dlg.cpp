#include "ui/chain_dlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "util/i18n.h"

namespace marvolt {
namespace {

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The columns of `detect`; the mark of --position auto is left out.
constexpr int kColumns = 6;

}  // namespace

QString CChainDlg::Title() { return QString::fromUtf8(Tr("JTAG链")); }

CChainDlg::CChainDlg(const Detection& detection, std::optional<unsigned> current, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Title());
  const std::vector<std::vector<std::string>> cells = DetectionCells(detection);

  table_ = new QTableWidget(static_cast<int>(cells.size()) - 1, kColumns, this);
  table_->setObjectName(QStringLiteral("chain"));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  for (int column = 0; column < kColumns; ++column) {
    table_->setHorizontalHeaderItem(column, new QTableWidgetItem(Text(cells[0][static_cast<std::size_t>(column)])));
  }
  for (std::size_t row = 1; row < cells.size(); ++row) {
    // Only a device of the ten can be worked on; the others stay in BYPASS.
    const bool choosable = detection.devices[row - 1].chain.device != nullptr;
    for (int column = 0; column < kColumns; ++column) {
      const auto at = static_cast<std::size_t>(column);
      auto* item = new QTableWidgetItem(at < cells[row].size() ? Text(cells[row][at]) : QString());
      if (!choosable) item->setFlags(Qt::ItemIsEnabled);
      table_->setItem(static_cast<int>(row) - 1, column, item);
    }
  }
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  if (current && *current >= 1 && *current <= detection.devices.size() &&
      detection.devices[*current - 1].chain.device != nullptr) {
    table_->selectRow(static_cast<int>(*current) - 1);
  }

  auto* note = new QLabel(QString::fromUtf8(Tr("选择要操作的器件，以后的烧写和器件操作都对它进行。")), this);
  note->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(this);
  use_ = buttons->addButton(QString::fromUtf8(Tr("使用此位置(&U)")), QDialogButtonBox::AcceptRole);
  use_->setObjectName(QStringLiteral("use"));
  buttons->addButton(QString::fromUtf8(Tr("关闭")), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  const auto updateUse = [this] { use_->setEnabled(chosen().has_value()); };
  connect(table_, &QTableWidget::itemSelectionChanged, this, updateUse);
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] {
    if (chosen()) accept();
  });
  updateUse();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addWidget(note);
  layout->addWidget(buttons);

  // Every column and row shown without scrolling.
  table_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  int width = table_->frameWidth() * 2 + table_->verticalScrollBar()->sizeHint().width();
  for (int column = 0; column < kColumns; ++column) width += table_->columnWidth(column);
  table_->setMinimumWidth(width);
}

std::optional<unsigned> CChainDlg::chosen() const {
  const QList<QTableWidgetSelectionRange> ranges = table_->selectedRanges();
  if (ranges.isEmpty()) return std::nullopt;
  const int row = ranges.front().topRow();
  const QTableWidgetItem* item = table_->item(row, 0);
  if (item == nullptr || !(item->flags() & Qt::ItemIsSelectable)) return std::nullopt;
  return static_cast<unsigned>(row + 1);
}

}  // namespace marvolt
