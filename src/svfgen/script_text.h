// Internal to the script generator: collects script lines (CR LF ended) and
// hands them to the writer in chunks of about 64 KiB.
#pragma once

#include <string>
#include <string_view>

#include "svfgen/isp_codes.h"
#include "svfgen/script_generator.h"

namespace marvolt::script_detail {

class ScriptText {
 public:
  explicit ScriptText(const ScriptChunkWriter& write) : write_(write) { text_.reserve(kChunkSize + 1024); }

  void Line(std::string_view line) {
    text_.append(line);
    EndLine();
  }
  // For lines assembled in place: append to Text(), then EndLine().
  std::string& Text() { return text_; }
  void EndLine() {
    text_.append("\r\n");
    if (text_.size() >= kChunkSize) Flush();
  }
  bool ok() const { return ok_; }
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  static constexpr std::size_t kChunkSize = std::size_t{1} << 16;

  void Flush() {
    if (ok_ && !text_.empty()) ok_ = write_(text_);
    text_.clear();
  }

  const ScriptChunkWriter& write_;
  std::string text_;
  bool ok_ = true;
};

// "SIR 8 TDI (xx) ;"
void SirLine(ScriptText& out, IspInstruction instruction);

// Lines both families share.
void WriteHeader(ScriptText& out);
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

void WriteXlScript(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> rows);
void WriteXc9500Script(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> fuses);

}  // namespace marvolt::script_detail
