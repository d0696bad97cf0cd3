// Fuse array storage and the JED numbering of both families (forward formulas
// as published; the reverse worked out by division, since the published reverse
// formulas each carry a slip).
#include "sim/fuse_array.h"

#include <algorithm>

namespace marvolt::sim {
namespace {

constexpr int kFullColumns = 9;  // columns 0-8 have 8 bits
constexpr std::uint8_t kFullWidth = 0xff;
constexpr std::uint8_t kShortWidth = 0x3f;  // columns 9-14: 6 bits
constexpr std::uint8_t kUimWidth = 0x7f;    // interconnect columns 1-4: 7 bits
constexpr int kMainCells = kMainRows * kColumns;
constexpr int kUimSubareaCells = kUimRows * kUimColumns;
constexpr std::uint32_t kMainFusesPerBlock = 7776;  // 72 rows of 108 fuses
constexpr std::uint32_t kUimSubareaFuses = 648;     // 18 rows of 36 fuses

std::uint8_t RowColumnWidth(int column) { return column < kFullColumns ? kFullWidth : kShortWidth; }

// Offset of a column within a 108-fuse row: 8 per full column, then 6 each.
std::uint32_t RowColumnOffset(int column) {
  return column < kFullColumns ? 8u * static_cast<std::uint32_t>(column)
                               : 72u + 6u * static_cast<std::uint32_t>(column - kFullColumns);
}

// Offset of a column within a 36-fuse interconnect row: 8 fuses, then 7 each.
std::uint32_t UimColumnOffset(int column) { return column == 0 ? 0u : 7u * static_cast<std::uint32_t>(column) + 1u; }

}  // namespace

FuseArray::FuseArray(const SimDevice& device) : device_(&device), jedFuseCount_(JedFuseCount(device)) {
  const int n = device.blockCount;
  if (device.family == SimFamily::Xl) {
    widths_.resize(static_cast<std::size_t>(kXlRows * kColumns * n));
    for (int row = 0; row < kXlRows; ++row)
      for (int column = 0; column < kColumns; ++column)
        for (int block = 0; block < n; ++block) widths_[XlCell(row, column, block)] = RowColumnWidth(column);
  } else {
    widths_.resize(static_cast<std::size_t>(cellsPerBlock() * n));
    for (int block = 0; block < n; ++block) {
      for (int row = 0; row < kMainRows; ++row)
        for (int column = 0; column < kColumns; ++column)
          widths_[MainCell(block, row, column)] = RowColumnWidth(column);
      for (int subarea = 0; subarea < n; ++subarea)
        for (int row = 0; row < kUimRows; ++row)
          for (int column = 0; column < kUimColumns; ++column)
            widths_[UimCell(block, subarea, row, column)] = column == 0 ? kFullWidth : kUimWidth;
    }
  }
  cells_.resize(widths_.size());
  stuck_.assign(widths_.size(), 0);
  misread_.assign(widths_.size(), 0);
  EraseAll();
}

int FuseArray::cellsPerBlock() const { return kMainCells + device_->blockCount * kUimSubareaCells; }

std::size_t FuseArray::XlCell(int row, int column, int block) const {
  return static_cast<std::size_t>((row * kColumns + column) * device_->blockCount + block);
}

std::size_t FuseArray::MainCell(int block, int row, int column) const {
  return static_cast<std::size_t>(block * cellsPerBlock() + row * kColumns + column);
}

std::size_t FuseArray::UimCell(int block, int subarea, int row, int column) const {
  return static_cast<std::size_t>(block * cellsPerBlock() + kMainCells + (subarea * kUimRows + row) * kUimColumns +
                                  column);
}

std::uint8_t FuseArray::erased_value(std::size_t cell) const {
  return device_->family == SimFamily::Xl ? 0 : widths_[cell];
}

void FuseArray::set(std::size_t cell, std::uint8_t value) {
  const std::uint8_t stuck = stuck_[cell];
  cells_[cell] = static_cast<std::uint8_t>(((value & ~stuck) | (erased_value(cell) & stuck)) & widths_[cell]);
}

void FuseArray::EraseAll() {
  for (std::size_t cell = 0; cell < cells_.size(); ++cell) cells_[cell] = erased_value(cell);
}

bool FuseArray::IsBlank() const {
  for (std::size_t cell = 0; cell < cells_.size(); ++cell) {
    if (cells_[cell] != erased_value(cell)) return false;
  }
  return true;
}

void FuseArray::SetStuck(std::size_t cell, int bit) {
  stuck_[cell] = static_cast<std::uint8_t>(stuck_[cell] | (1u << bit));
  set(cell, cells_[cell]);
}

void FuseArray::SetDecay(std::size_t cell, int bit) {
  const auto mask = static_cast<std::uint8_t>(1u << bit);
  for (auto& [decaying, bits] : decay_) {
    if (decaying == cell) {
      bits = static_cast<std::uint8_t>(bits | mask);
      return;
    }
  }
  decay_.emplace_back(cell, mask);
}

void FuseArray::ApplyDecay() {
  for (const auto& [cell, bits] : decay_) {
    cells_[cell] = static_cast<std::uint8_t>((cells_[cell] & ~bits) | (erased_value(cell) & bits));
  }
}

std::uint32_t FuseArray::JedFuse(std::size_t cell, int bit) const {
  const auto n = static_cast<std::uint32_t>(device_->blockCount);
  const auto b = static_cast<std::uint32_t>(bit);
  if (device_->family == SimFamily::Xl) {
    // f = 108n·r + 8n·c + 8m + b (c <= 8), 108n·r + 72n + 6n·(c-9) + 6m + b (c >= 9)
    const auto m = static_cast<std::uint32_t>(cell % n);
    const auto rowColumn = static_cast<std::uint32_t>(cell / n);
    const std::uint32_t column = rowColumn % kColumns;
    const std::uint32_t row = rowColumn / kColumns;
    const std::uint32_t rowBase = 108 * n * row;
    if (column < kFullColumns) return rowBase + 8 * n * column + 8 * m + b;
    return rowBase + 72 * n + 6 * n * (column - kFullColumns) + 6 * m + b;
  }
  const auto perBlock = static_cast<std::size_t>(cellsPerBlock());
  const auto block = static_cast<std::uint32_t>(cell / perBlock);
  const auto offset = static_cast<int>(cell % perBlock);
  const std::uint32_t blockBase = block * (kMainFusesPerBlock + kUimSubareaFuses * n);
  if (offset < kMainCells) {
    const int row = offset / kColumns;
    const int column = offset % kColumns;
    return blockBase + 108u * static_cast<std::uint32_t>(row) + RowColumnOffset(column) + b;
  }
  const int uimOffset = offset - kMainCells;
  const int subarea = uimOffset / kUimSubareaCells;
  const int row = (uimOffset % kUimSubareaCells) / kUimColumns;
  const int column = uimOffset % kUimColumns;
  return blockBase + kMainFusesPerBlock + kUimSubareaFuses * static_cast<std::uint32_t>(subarea) +
         36u * static_cast<std::uint32_t>(row) + UimColumnOffset(column) + b;
}

std::pair<std::size_t, int> FuseArray::CellOfJedFuse(std::uint32_t fuse) const {
  const auto n = static_cast<std::uint32_t>(device_->blockCount);
  if (device_->family == SimFamily::Xl) {
    const std::uint32_t row = fuse / (108 * n);
    std::uint32_t rest = fuse % (108 * n);
    if (rest < 72 * n) {
      const std::uint32_t column = rest / (8 * n);
      rest %= 8 * n;
      return {XlCell(static_cast<int>(row), static_cast<int>(column), static_cast<int>(rest / 8)),
              static_cast<int>(rest % 8)};
    }
    rest -= 72 * n;
    const std::uint32_t column = kFullColumns + rest / (6 * n);
    rest %= 6 * n;
    return {XlCell(static_cast<int>(row), static_cast<int>(column), static_cast<int>(rest / 6)),
            static_cast<int>(rest % 6)};
  }
  const std::uint32_t blockFuses = kMainFusesPerBlock + kUimSubareaFuses * n;
  const auto block = static_cast<int>(fuse / blockFuses);
  const std::uint32_t offset = fuse % blockFuses;
  if (offset < kMainFusesPerBlock) {
    const auto row = static_cast<int>(offset / 108);
    const std::uint32_t inRow = offset % 108;
    if (inRow < 72) return {MainCell(block, row, static_cast<int>(inRow / 8)), static_cast<int>(inRow % 8)};
    return {MainCell(block, row, kFullColumns + static_cast<int>((inRow - 72) / 6)),
            static_cast<int>((inRow - 72) % 6)};
  }
  const std::uint32_t uimOffset = offset - kMainFusesPerBlock;
  const auto subarea = static_cast<int>(uimOffset / kUimSubareaFuses);
  const auto row = static_cast<int>((uimOffset % kUimSubareaFuses) / 36);
  const std::uint32_t inRow = uimOffset % 36;
  if (inRow < 8) return {UimCell(block, subarea, row, 0), static_cast<int>(inRow)};
  const auto column = static_cast<int>((inRow - 1) / 7);
  return {UimCell(block, subarea, row, column), static_cast<int>(inRow - UimColumnOffset(column))};
}

std::vector<std::uint8_t> FuseArray::ToJed() const {
  std::vector<std::uint8_t> fuses(jedFuseCount_, 0);
  for (std::size_t cell = 0; cell < cells_.size(); ++cell) {
    for (int bit = 0; bit < 8; ++bit) {
      if ((widths_[cell] >> bit) & 1) fuses[JedFuse(cell, bit)] = static_cast<std::uint8_t>((cells_[cell] >> bit) & 1);
    }
  }
  return fuses;
}

void FuseArray::FromJed(std::span<const std::uint8_t> fuses) {
  std::vector<std::uint8_t> values(cells_.size(), 0);
  const std::size_t count = std::min(fuses.size(), jedFuseCount_);
  for (std::size_t f = 0; f < count; ++f) {
    if (fuses[f] == 0) continue;
    const auto [cell, bit] = CellOfJedFuse(static_cast<std::uint32_t>(f));
    values[cell] = static_cast<std::uint8_t>(values[cell] | (1u << bit));
  }
  for (std::size_t cell = 0; cell < cells_.size(); ++cell) set(cell, values[cell]);
}

std::vector<std::vector<std::size_t>> FuseArray::JedFields() const {
  const auto n = static_cast<std::size_t>(device_->blockCount);
  std::vector<std::vector<std::size_t>> fields;
  if (device_->family == SimFamily::Xl) {
    for (int row = 0; row < kXlRows; ++row)
      for (int column = 0; column < kColumns; ++column)
        fields.emplace_back(n, column < kFullColumns ? std::size_t{8} : std::size_t{6});
    return fields;
  }
  const std::vector<std::vector<std::size_t>> mainRow = {{8, 8, 8, 8, 8}, {8, 8, 8, 8, 6}, {6, 6, 6, 6, 6}};
  const std::vector<std::size_t> uimRow = {8, 7, 7, 7, 7};
  for (std::size_t block = 0; block < n; ++block) {
    for (int row = 0; row < kMainRows; ++row) fields.insert(fields.end(), mainRow.begin(), mainRow.end());
    for (std::size_t row = 0; row < n * kUimRows; ++row) fields.push_back(uimRow);
  }
  return fields;
}

}  // namespace marvolt::sim
