// Reads an XSVF file instruction by instruction. The reader keeps the
// state the format's lengths depend on (the data scan length and the data
// mask of XSDRINC), so that every instruction comes out whole with its
// values as bit vectors: bit 0 is the first bit shifted, the least
// significant bit of the value as the file writes it.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "util/bit_vector.h"

namespace marvolt {

namespace xsvf {
enum Opcode : std::uint8_t {
  kComplete = 0x00,
  kTdoMask = 0x01,
  kSir = 0x02,
  kSdr = 0x03,
  kRunTest = 0x04,
  kRepeat = 0x07,
  kSdrSize = 0x08,
  kSdrTdo = 0x09,
  kSetSdrMasks = 0x0a,
  kSdrInc = 0x0b,
  kSdrB = 0x0c,
  kSdrC = 0x0d,
  kSdrE = 0x0e,
  kSdrTdoB = 0x0f,
  kSdrTdoC = 0x10,
  kSdrTdoE = 0x11,
  kState = 0x12,
  kEndIr = 0x13,
  kEndDr = 0x14,
  kSir2 = 0x15,
  kComment = 0x16,
  kWait = 0x17,
};
// The longest data scan and instruction scan a file may ask for.
inline constexpr std::uint32_t kMaxSdrBits = 1U << 26;
inline constexpr std::uint32_t kMaxSirBits = 4096;
// The longest comment kept.
inline constexpr std::size_t kMaxCommentBytes = 4096;
}  // namespace xsvf

// The opcode's name, "XSDRTDO"; "opcode 0x2a" for one the format does not have.
std::string XsvfOpcodeName(std::uint8_t opcode);

struct XsvfInstruction {
  std::uint8_t opcode = 0;
  std::uint64_t offset = 0;     // of the opcode byte in the file
  std::uint32_t number = 0;     // XRUNTEST/XWAIT µs, XSDRSIZE, XREPEAT, XSTATE, XENDIR/XENDDR, scan lengths
  std::uint8_t waitState = 0;   // XWAIT
  std::uint8_t endState = 0;    // XWAIT
  BitVector tdi;                // scans; XTDOMASK's mask; XSETSDRMASKS' address mask
  BitVector tdo;                // XSDRTDO(B/C/E)'s expected TDO; XSETSDRMASKS' data mask
  std::vector<BitVector> data;  // XSDRINC: the data pieces
  std::string comment;
};

class XsvfReader {
 public:
  enum class Status { Instruction, End, Error };

  explicit XsvfReader(std::istream& in) : in_(in) {}

  // The next instruction; End after XCOMPLETE and the padding after it
  // (read to the end of the stream). Error with error() and error_offset()
  // on a file that is cut short, unknown or out of limits, or goes on past
  // XCOMPLETE; the reader stays at the error after that.
  Status Next(XsvfInstruction& out);
  const std::string& error() const { return error_; }
  std::uint64_t error_offset() const { return error_offset_; }
  // Bytes consumed so far.
  std::uint64_t offset() const { return offset_; }

 private:
  bool ReadBytes(std::size_t count);
  bool ReadNumber(std::size_t bytes, std::uint32_t& value);
  bool ReadValue(std::size_t bits, BitVector& out);
  Status Fail(std::uint64_t offset, std::string text);
  // The rest of the stream after the XCOMPLETE at `complete`.
  Status CheckTail(std::uint64_t complete);
  // A mask of ones beyond the scan it is used with.
  bool MaskFits(const BitVector& mask, const char* what, const XsvfInstruction& at);

  std::istream& in_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t offset_ = 0;
  std::uint32_t sdr_size_ = 0;
  BitVector tdo_mask_;
  BitVector address_mask_;
  BitVector data_mask_;
  std::size_t data_bits_ = 0;  // ones in the data mask
  bool done_ = false;
  std::string error_;
  std::uint64_t error_offset_ = 0;
};

}  // namespace marvolt
