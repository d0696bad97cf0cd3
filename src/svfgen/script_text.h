// Internal to the script generator: collects script lines (CR LF ended) and
// hands them to the writer in chunks of about 64 KiB.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "device/isp_codes.h"
#include "svfgen/script_generator.h"

namespace marvolt::script_detail {

class ScriptText {
 public:
  explicit ScriptText(const ScriptChunkWriter& write) : write_(write), text_(kChunkSize + kLineRoom) {}

  void Line(std::string_view line) { EndLine(Put(Cursor(), line)); }

  // For lines assembled in place: write at Cursor() (at most kLineRoom
  // chars), then hand the end to EndLine().
  char* Cursor() { return text_.data() + used_; }
  static char* Put(char* at, std::string_view text) {
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at + text.size();
  }
  void EndLine(char* end) {
    *end++ = '\r';
    *end++ = '\n';
    used_ = static_cast<std::size_t>(end - text_.data());
    if (used_ >= kChunkSize) Flush();
  }
  bool ok() const { return ok_; }
  bool Finish() {
    Flush();
    return ok_;
  }

  // Room for the longest line: an XC95288XL read-back line is 150 chars.
  static constexpr std::size_t kLineRoom = 512;

 private:
  static constexpr std::size_t kChunkSize = std::size_t{1} << 16;

  void Flush() {
    if (ok_ && used_ > 0) ok_ = write_(std::string_view(text_.data(), used_));
    used_ = 0;
  }

  const ScriptChunkWriter& write_;
  std::vector<char> text_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

// "SIR 8 TDI (xx) ;"
void SirLine(ScriptText& out, IspInstruction instruction);

enum class ScriptKind : std::uint8_t { Program, Erase };

// Lines both families share.
void WriteHeader(ScriptText& out, const ScriptOptions& options, ScriptKind kind);
void WriteIdcodeAndProtectCheck(ScriptText& out, const DeviceEntry& device);
void WriteRegisterGroupC(ScriptText& out);
void WriteTrailer(ScriptText& out);

inline constexpr std::string_view kIspenOrBypassComment = "// Loading devices with 'ispen' or 'bypass'  instruction.";
inline constexpr std::string_view kConldOrBypassComment = "// Loading devices with 'conld' or 'bypass' instruction.";
inline constexpr std::string_view kFbulkComment = "// Loading devices with 'fbulk' instruction.";
inline constexpr std::string_view kFpgmComment = "// Loading device with 'fpgm' instruction.";
inline constexpr std::string_view kFpgmAgainComment = "// Loading device with a 'fpgm' instruction. ";
inline constexpr std::string_view kIspenComment = "//Loading device with 'ispen' instruction.";
inline constexpr std::string_view kReadProtectComment = "//Set the Read Protect bits. ";
inline constexpr std::string_view kFvfyComment = "// Loading device with a 'fvfy' instruction. ";

// Each family's script from its header through the bulk erase and the ISP
// exit after it; the programming and the erase script both begin so.
void WriteXlOpening(ScriptText& out, const DeviceEntry& device, const ScriptOptions& options, ScriptKind kind);
void WriteXc9500Opening(ScriptText& out, const DeviceEntry& device, const ScriptOptions& options, ScriptKind kind);

void WriteXlScript(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> rows,
                   const ScriptOptions& options);
void WriteXc9500Script(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> fuses,
                       const ScriptOptions& options);

}  // namespace marvolt::script_detail
