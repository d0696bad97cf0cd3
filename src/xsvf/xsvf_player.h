// The XSVF player: carries out an XSVF file on the cable engine, as the
// SVF player does a script, so that the chain padding, fast mode, the
// trace and the virtual cable's verdict serve both. A file that can be read
// twice is looked through first, so that a damaged one sends nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <unordered_map>

#include "jtag/jtag_cable.h"
#include "jtag/play_result.h"
#include "svf/svf_player.h"
#include "util/bit_vector.h"
#include "util/diag.h"
#include "util/stop_token.h"
#include "xsvf/xsvf_reader.h"

namespace marvolt {

// True when the stream's first byte is an XSVF opcode that no SVF text can
// start with; the stream is left where it was.
bool LooksLikeXsvf(std::istream& in);

// What looking an XSVF file through finds, without a cable.
struct XsvfSurvey {
  // "the XSVF file is damaged at byte N: why"; empty when it can be played.
  std::string damage;
  // Its first IDCODE check (the XSDRTDO of 32 bits right after an XSIR of
  // IDCODE), by the byte of that XSDRTDO.
  std::optional<IdcodeCheck> idcodeCheck;
};

// Reads the stream to its end.
XsvfSurvey SurveyXsvf(std::istream& in);

class XsvfPlayer {
 public:
  using ProgressCallback = std::function<void(std::uint64_t consumed, std::uint64_t total)>;
  // The clock every XSVF file is played at.
  static constexpr double kTckHz = 1'000'000.0;

  XsvfPlayer(JtagCable& cable, DiagnosticSink& sink);
  XsvfPlayer(const XsvfPlayer&) = delete;
  XsvfPlayer& operator=(const XsvfPlayer&) = delete;

  [[nodiscard]] PlayResult play_file(std::istream& in);
  void set_progress_callback(ProgressCallback callback) { progress_ = std::move(callback); }
  void set_stop_token(StopToken* stop) { stop_ = stop; }

  // The byte of the instruction the last run stopped at (failure, stop
  // request, a damaged file or the cable pulled out).
  std::uint64_t stopped_byte() const { return stopped_byte_; }
  // The last run was refused because the file is damaged.
  bool malformed() const { return malformed_; }
  // Retries the last run made after a failed check.
  std::uint32_t retries() const { return retries_; }
  const RunReach& reach() const { return reach_; }

 private:
  bool carry_out(const XsvfInstruction& op);
  bool shift_ir(const XsvfInstruction& op);
  // A data scan with the XRUNTEST wait after it, and the format's retries
  // when it is compared and XREPEAT allows them.
  bool shift_dr(const XsvfInstruction& op, const BitVector& tdi, const BitVector* expected, const BitVector* mask);
  bool shift_dr_with_retries(const XsvfInstruction& op, const BitVector& tdi, const BitVector& expected,
                             const BitVector& mask);
  // XSDRB/C/E and their TDO forms: pieces of one scan that stays in Shift-DR.
  bool shift_piece(const XsvfInstruction& op);
  bool flush_pieces();
  bool sdr_inc(const XsvfInstruction& op);
  bool wait_in(TapState state, std::uint32_t microseconds);
  bool go_to(std::uint8_t xsvfState);
  void note_ir(const BitVector& tdi);
  void note_dr(const BitVector& tdi, bool compare);

  PlayResult refuse(const XsvfReader& reader);
  PlayResult stop_at(std::uint64_t byte, const std::string& opcode, const std::string& text);
  PlayResult stop_at_check(std::uint64_t byte, const std::string& opcode);
  // "TDO differs at bit B (...)" for a comparison the player made itself.
  static std::string Differs(const BitVector& read, const BitVector& expected, const BitVector& mask, std::size_t bit);

  JtagCable& cable_;
  DiagnosticSink& sink_;
  ProgressCallback progress_;
  StopToken* stop_ = nullptr;

  std::uint64_t stopped_byte_ = 0;
  bool malformed_ = false;
  std::uint32_t retries_ = 0;
  RunReach reach_;
  std::uint8_t loaded_ = 0xff;
  bool leaving_isp_ = false;

  std::uint32_t run_test_us_ = 0;
  std::uint32_t repeat_ = 0;
  BitVector tdo_mask_;
  BitVector tdo_expected_;
  BitVector address_mask_;
  BitVector data_mask_;
  BitVector value_;     // XSDRINC's running value
  BitVector mask_fit_;  // a mask at the scan's length
  BitVector exp_fit_;
  BitVector captured_;
  Scan scan_;
  // XSDRB/C/E pieces not yet shifted.
  Scan pieces_;
  bool pieces_open_ = false;
  std::uint64_t pieces_offset_ = 0;
  std::uint8_t pieces_opcode_ = 0;
  // The opcode of every compared scan by its offset, to name a check that
  // fails after the engine deferred it.
  std::unordered_map<std::uint32_t, std::uint8_t> compared_;
  std::string detail_;  // why the last instruction failed, when the player judged it
};

}  // namespace marvolt
