// A virtual CPLD's fuse array, kept in the device's own organisation (one byte
// per column and function block), and its mapping to and from JED fuse
// numbers. The mapping is written here from the published numbering rules and
// shares no code with the script writer's encoders, so the two cannot share a
// mistake.
//
// Cells:
//  - XL: row 0-107, column 0-14, function block m; columns 0-8 hold 8 bits,
//    columns 9-14 hold 6.
//  - XC9500: per function block k a main area (row 0-71, column 0-14; 8 bits
//    in columns 0-8, 6 in 9-14) and n interconnect subareas g (row 0-17,
//    column 0-4; 8 bits in column 0, 7 in columns 1-4).
// Bits a column does not have are kept at 0 whatever the family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sim/sim_device.h"

namespace marvolt::sim {

inline constexpr int kXlRows = 108;
inline constexpr int kColumns = 15;   // per row, both families
inline constexpr int kMainRows = 72;  // XC9500 main area
inline constexpr int kUimRows = 18;   // XC9500 interconnect subarea
inline constexpr int kUimColumns = 5;

class FuseArray {
 public:
  explicit FuseArray(const SimDevice& device);

  const SimDevice& device() const { return *device_; }
  std::size_t cell_count() const { return cells_.size(); }

  std::size_t XlCell(int row, int column, int block) const;
  std::size_t MainCell(int block, int row, int column) const;
  std::size_t UimCell(int block, int subarea, int row, int column) const;

  // Bits that exist in the cell's column.
  std::uint8_t width_mask(std::size_t cell) const { return widths_[cell]; }
  // Erased value of the cell: 0 on XL, every existing bit 1 on XC9500.
  std::uint8_t erased_value(std::size_t cell) const;

  std::uint8_t get(std::size_t cell) const { return cells_[cell]; }
  // Stores value & width_mask; stuck bits keep their erased value.
  void set(std::size_t cell, std::uint8_t value);
  void EraseCell(std::size_t cell) { cells_[cell] = erased_value(cell); }
  void EraseAll();
  bool IsBlank() const;

  // Fuses that programming cannot move from the erased value.
  void SetStuck(std::size_t cell, int bit);
  std::uint8_t stuck_mask(std::size_t cell) const { return stuck_[cell]; }
  // Fuses that fall back to the erased value when ApplyDecay() is called.
  void SetDecay(std::size_t cell, int bit);
  void ApplyDecay();
  // Fuses a verify read returns inverted.
  void SetMisread(std::size_t cell, int bit) {
    misread_[cell] = static_cast<std::uint8_t>(misread_[cell] | (1u << bit));
  }
  std::uint8_t misread_mask(std::size_t cell) const { return misread_[cell]; }

  // JED numbering.
  std::size_t jed_fuse_count() const { return jedFuseCount_; }
  std::uint32_t JedFuse(std::size_t cell, int bit) const;
  // Inverse of JedFuse; fuse must be below jed_fuse_count().
  std::pair<std::size_t, int> CellOfJedFuse(std::uint32_t fuse) const;
  std::vector<std::uint8_t> ToJed() const;
  // Loads jed_fuse_count() values (0 or 1, anything else counts as 1).
  void FromJed(std::span<const std::uint8_t> fuses);
  // The L fields of a fitter's file, in JED order, each as the sizes of its
  // blank-separated groups: on XL one field per row segment with one group
  // per function block; on XC9500 three fields per main row (groups
  // 8·8·8·8·8, 8·8·8·8·6, 6·6·6·6·6) and one per interconnect row (8·7·7·7·7).
  std::vector<std::vector<std::size_t>> JedFields() const;

 private:
  int cellsPerBlock() const;

  const SimDevice* device_;
  std::size_t jedFuseCount_;
  std::vector<std::uint8_t> cells_;
  std::vector<std::uint8_t> widths_;
  std::vector<std::uint8_t> stuck_;
  std::vector<std::uint8_t> misread_;
  std::vector<std::pair<std::size_t, std::uint8_t>> decay_;  // cell and its decaying bits
};

}  // namespace marvolt::sim
