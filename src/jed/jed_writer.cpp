#include "jed/jed_writer.h"

#include <cstdio>

#include "jed/jed_checksum.h"

namespace marvolt {
namespace {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';

void AppendField(std::string& out, std::string_view text, std::string_view lineEnd) {
  out.append(text);
  out.push_back('*');
  out.append(lineEnd);
}

}  // namespace

std::optional<std::string> FormatJed(const JedDocument& doc, std::span<const std::uint8_t> fuses) {
  const std::string_view lineEnd = doc.lineEnd == JedLineEnd::CrLf ? "\r\n" : "\n";
  std::size_t covered = 0;
  for (const auto& field : doc.fuseFields) {
    for (const std::size_t group : field) covered += group;
  }
  if (covered > doc.fuseCount || covered > fuses.size()) return std::nullopt;

  std::string out;
  out.reserve(doc.fuseCount * 9 / 8 + doc.fuseFields.size() * 12 + 1024);
  for (const auto& line : doc.headerLines) {
    out.append(line);
    out.append(lineEnd);
  }
  const std::size_t stx = out.size();
  out.push_back(kStx);
  AppendField(out, "QF" + std::to_string(doc.fuseCount), lineEnd);
  for (const auto& field : doc.fieldsBeforeDevice) AppendField(out, field, lineEnd);
  AppendField(out, "N DEVICE " + doc.deviceNote, lineEnd);
  for (const auto& field : doc.fieldsAfterDevice) AppendField(out, field, lineEnd);

  // Fuses no L field names read back as 0, so the checksum counts them as 0.
  std::vector<std::uint8_t> asRead(doc.fuseCount, 0);
  std::size_t address = 0;
  for (const auto& field : doc.fuseFields) {
    char head[24];
    std::snprintf(head, sizeof head, "L%07zu", address);
    out.append(head);
    for (const std::size_t group : field) {
      out.push_back(' ');
      for (std::size_t k = 0; k < group; ++k, ++address) {
        asRead[address] = fuses[address] & 1U;
        out.push_back(static_cast<char>('0' + asRead[address]));
      }
    }
    out.push_back('*');
    out.append(lineEnd);
  }
  char checksum[16];
  std::snprintf(checksum, sizeof checksum, "C%04X", static_cast<unsigned>(FuseChecksum(asRead)));
  AppendField(out, checksum, lineEnd);
  out.push_back(kEtx);
  std::snprintf(checksum, sizeof checksum, "%04X",
                static_cast<unsigned>(TransmissionChecksum(std::string_view(out).substr(stx))));
  out.append(checksum);
  out.append(lineEnd);
  return out;
}

std::optional<std::string> FormatJed(std::span<const std::uint8_t> fuses, std::size_t fuseCount,
                                     std::string_view deviceNote, std::span<const std::size_t> fieldLengths,
                                     JedLineEnd lineEnd) {
  JedDocument doc;
  doc.fuseCount = fuseCount;
  doc.deviceNote = std::string(deviceNote);
  doc.lineEnd = lineEnd;
  doc.fuseFields.reserve(fieldLengths.size());
  for (const std::size_t length : fieldLengths) doc.fuseFields.push_back({length});
  return FormatJed(doc, fuses);
}

}  // namespace marvolt
