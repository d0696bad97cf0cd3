#include "device/fuse_place.h"

#include "device/geometry.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {
namespace {

// XC9500 UIM rows: column 0 has 8 bits, columns 1-4 have 7, column c
// starting at 7c + 1.
constexpr unsigned kUimRows = 18;
constexpr unsigned kUimRowFuses = 36;

// A row of 8-bit columns 0-8 then 6-bit columns 9-14, each column holding
// one byte per function block, function block after function block; XL
// rows have one such byte per block, XC9500 main rows one byte (blocks = 1).
void PlaceInRow(std::size_t offset, unsigned blocks, FusePlace& place) {
  const std::size_t fullFuses = std::size_t{kXlFullSegments} * 8 * blocks;
  if (offset < fullFuses) {
    place.column = static_cast<unsigned>(offset / (8 * blocks));
    const auto within = static_cast<unsigned>(offset % (8 * blocks));
    place.block += within / 8;
    place.bit = within % 8;
  } else {
    const std::size_t shortOffset = offset - fullFuses;
    place.column = kXlFullSegments + static_cast<unsigned>(shortOffset / (6 * blocks));
    const auto within = static_cast<unsigned>(shortOffset % (6 * blocks));
    place.block += within / 6;
    place.bit = within % 6;
  }
}

}  // namespace

std::optional<FusePlace> PlaceOfFuse(const DeviceEntry& device, std::size_t fuse) {
  if (fuse >= device.fuseCount) return std::nullopt;
  FusePlace place{};
  if (device.family == DeviceFamily::XC9500XL) {
    const std::size_t rowFuses = XlRowFuses(device.segmentWidth);
    place.row = static_cast<unsigned>(fuse / rowFuses);
    PlaceInRow(fuse % rowFuses, device.blockCount, place);
    return place;
  }
  const std::size_t blockFuses = Xc9500BlockFuses(device.blockCount);
  place.block = static_cast<unsigned>(fuse / blockFuses);
  const std::size_t offset = fuse % blockFuses;
  if (offset < kXc9500ArrayFuses) {
    place.row = static_cast<unsigned>(offset / kXc9500ArrayRowFuses);
    PlaceInRow(offset % kXc9500ArrayRowFuses, 1, place);
    return place;
  }
  const std::size_t uimOffset = offset - kXc9500ArrayFuses;
  place.uim = true;
  place.subarea = static_cast<unsigned>(uimOffset / kXc9500GroupFuses);
  place.row = static_cast<unsigned>(uimOffset % kXc9500GroupFuses / kUimRowFuses);
  static_assert(kUimRows * kUimRowFuses == kXc9500GroupFuses);
  const auto within = static_cast<unsigned>(uimOffset % kUimRowFuses);
  place.column = within < 8 ? 0 : (within - 1) / 7;
  place.bit = within < 8 ? within : within - (7 * place.column + 1);
  return place;
}

std::string FormatFusePlace(std::size_t fuse, const FusePlace& place) {
  if (place.uim) {
    return Format(Tr("fuse %zu (FB %u, UIM subarea %u, row %u, column %u, bit %u)"), fuse, place.block, place.subarea,
                  place.row, place.column, place.bit);
  }
  return Format(Tr("fuse %zu (FB %u, row %u, column %u, bit %u)"), fuse, place.block, place.row, place.column,
                place.bit);
}

}  // namespace marvolt
