// Fuse maps and text helpers shared by the device model and script tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "device/device_catalogue.h"
#include "jed/fuse_map.h"
#include "jed/jed_reader.h"

namespace marvolt::testing {

// Seeded random fuses over the device's whole count, rows cut as the reader
// cuts them.
inline std::unique_ptr<FuseMap> RandomFuseMap(const DeviceEntry& device, std::uint32_t seed) {
  auto map = std::make_unique<FuseMap>();
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < device.fuseCount; ++i) map->fuses[i] = static_cast<std::uint8_t>(random() & 1U);
  map->declaredFuseCount = static_cast<std::int64_t>(device.fuseCount);
  map->deviceName = std::string(device.name);
  const std::size_t n = device.fuseCount / kRowCount;
  for (std::size_t r = 0; r < kRowCount; ++r) {
    for (std::size_t i = 0; i < n; ++i) map->rows[r * kRowSize + i] = map->fuses[r * n + i];
  }
  return map;
}

inline std::filesystem::path RealData() { return MARVOLT_REAL_TESTDATA; }

// nullptr when the file is not there.
inline std::unique_ptr<FuseMap> ReadRealJed(const std::filesystem::path& relative) {
  const auto path = RealData() / relative;
  if (!std::filesystem::exists(path)) return nullptr;
  auto map = std::make_unique<FuseMap>();
  NullSink sink;
  if (!ReadJedFile(path.string(), *map, sink)) return nullptr;
  return map;
}

// The lines of a CR LF text; every LF must follow a CR and the text must end
// with a line end.
inline std::vector<std::string> CrLfLines(const std::string& text, bool* wellFormed = nullptr) {
  std::vector<std::string> lines;
  bool ok = !text.empty() && text.ends_with("\r\n");
  std::size_t start = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    ok = ok && lf > start && text[lf - 1] == '\r';
    lines.push_back(text.substr(start, lf > start ? lf - start - 1 : 0));
    start = lf + 1;
  }
  if (wellFormed != nullptr) *wellFormed = ok && start == text.size();
  return lines;
}

// The index of the first line equal to line at or after from (size() when none).
inline std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& line, std::size_t from = 0) {
  const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size()));
  return static_cast<std::size_t>(std::find(begin, lines.end(), line) - lines.begin());
}

// Lines of a text with LF or CR LF ends.
inline std::vector<std::string> AnyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

// The value between the parentheses after "TDI (" as bits, bit 0 first
// (the low bit of the last digit).
inline std::vector<int> TdiBits(const std::string& line, const char* operand = "TDI (") {
  const std::size_t open = line.find(operand);
  if (open == std::string::npos) return {};
  const std::size_t start = open + std::char_traits<char>::length(operand);
  const std::string hex = line.substr(start, line.find(')', start) - start);
  std::vector<int> bits;
  for (std::size_t d = hex.size(); d-- > 0;) {
    const int nibble = std::stoi(std::string(1, hex[d]), nullptr, 16);
    for (int k = 0; k < 4; ++k) bits.push_back((nibble >> k) & 1);
  }
  return bits;
}

inline unsigned BitsValue(const std::vector<int>& bits, std::size_t from, std::size_t count) {
  unsigned value = 0;
  for (std::size_t k = 0; k < count; ++k) value |= static_cast<unsigned>(bits[from + k]) << k;
  return value;
}

}  // namespace marvolt::testing
