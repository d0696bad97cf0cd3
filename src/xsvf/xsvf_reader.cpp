#include "xsvf/xsvf_reader.h"

#include <algorithm>
#include <iterator>

#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

constexpr const char* kNames[] = {
    "XCOMPLETE", "XTDOMASK", "XSIR",         "XSDR",    "XRUNTEST", nullptr, nullptr,    "XREPEAT",
    "XSDRSIZE",  "XSDRTDO",  "XSETSDRMASKS", "XSDRINC", "XSDRB",    "XSDRC", "XSDRE",    "XSDRTDOB",
    "XSDRTDOC",  "XSDRTDOE", "XSTATE",       "XENDIR",  "XENDDR",   "XSIR2", "XCOMMENT", "XWAIT",
};

std::size_t BytesFor(std::size_t bits) { return (bits + 7) / 8; }

std::size_t Ones(const BitVector& bits) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) count += bits.bit(i) ? 1 : 0;
  return count;
}

}  // namespace

std::string XsvfOpcodeName(std::uint8_t opcode) {
  if (opcode < std::size(kNames) && kNames[opcode] != nullptr) return kNames[opcode];
  return Format("opcode 0x%02x", static_cast<unsigned>(opcode));
}

bool XsvfReader::ReadBytes(std::size_t count) {
  bytes_.resize(count);
  if (count == 0) return true;
  in_.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(count));
  const auto got = static_cast<std::size_t>(in_.gcount());
  offset_ += got;
  return got == count;
}

bool XsvfReader::ReadNumber(std::size_t bytes, std::uint32_t& value) {
  if (!ReadBytes(bytes)) return false;
  value = 0;
  for (std::uint8_t b : bytes_) value = (value << 8) | b;
  return true;
}

bool XsvfReader::ReadValue(std::size_t bits, BitVector& out) {
  const std::size_t count = BytesFor(bits);
  if (!ReadBytes(count)) return false;
  // The last byte holds the first bits shifted; bits above `bits` in the
  // first byte are ignored.
  out.assign(bits);
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t byte = bytes_[count - 1 - k];
    const std::size_t first = k * 8;
    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(8, bits - first));
    out.set_field(first, n, byte & ((1U << n) - 1U));
  }
  return true;
}

XsvfReader::Status XsvfReader::Fail(std::uint64_t offset, std::string text) {
  error_ = std::move(text);
  error_offset_ = offset;
  done_ = true;
  return Status::Error;
}

XsvfReader::Status XsvfReader::CheckTail(std::uint64_t complete) {
  // One flipped opcode byte can read as XCOMPLETE, and the program behind
  // it would never be played: only the padding of a memory image may follow.
  int padding = -1;
  char chunk[4096];
  for (;;) {
    in_.read(chunk, sizeof chunk);
    const auto got = static_cast<std::size_t>(in_.gcount());
    for (std::size_t i = 0; i < got; ++i) {
      const auto byte = static_cast<std::uint8_t>(chunk[i]);
      if (padding < 0 && (byte == 0x00 || byte == 0xff)) padding = byte;
      if (byte != padding) {
        return Fail(offset_ + i, Format(Tr("0x%02x after XCOMPLETE (at byte %llu); only padding, all 00 or all ff, "
                                           "may follow it"),
                                        static_cast<unsigned>(byte), static_cast<unsigned long long>(complete)));
      }
    }
    offset_ += got;
    if (got < sizeof chunk) break;
  }
  done_ = true;
  return Status::End;
}

bool XsvfReader::MaskFits(const BitVector& mask, const char* what, const XsvfInstruction& at) {
  for (std::size_t i = sdr_size_; i < mask.size(); ++i) {
    if (mask.bit(i)) {
      Fail(at.offset, Format(Tr("%s: the %s of %zu bits is longer than the scan of %u bits"),
                             XsvfOpcodeName(at.opcode).c_str(), what, mask.size(), static_cast<unsigned>(sdr_size_)));
      return false;
    }
  }
  return true;
}

XsvfReader::Status XsvfReader::Next(XsvfInstruction& out) {
  if (done_) return error_.empty() ? Status::End : Status::Error;
  const std::uint64_t start = offset_;
  if (!ReadBytes(1)) {
    return Fail(start, Tr("the file ends without XCOMPLETE"));
  }
  out.opcode = bytes_[0];
  out.offset = start;
  out.data.clear();
  out.comment.clear();
  const std::string name = XsvfOpcodeName(out.opcode);
  bool whole = true;
  using namespace xsvf;
  switch (out.opcode) {
    case kComplete:
      return CheckTail(start);
    case kTdoMask:
      whole = ReadValue(sdr_size_, out.tdi);
      if (whole) tdo_mask_ = out.tdi;
      break;
    case kSir:
    case kSir2:
      whole = ReadNumber(out.opcode == kSir ? 1 : 2, out.number);
      if (whole && out.number > kMaxSirBits) {
        return Fail(start, Format(Tr("%s of %u bits: instruction scans are at most %u bits"), name.c_str(),
                                  static_cast<unsigned>(out.number), static_cast<unsigned>(kMaxSirBits)));
      }
      whole = whole && ReadValue(out.number, out.tdi);
      break;
    case kSdr:
    case kSdrB:
    case kSdrC:
    case kSdrE:
      whole = ReadValue(sdr_size_, out.tdi);
      out.number = sdr_size_;
      if (whole && out.opcode == kSdr && !MaskFits(tdo_mask_, "XTDOMASK", out)) return Status::Error;
      break;
    case kSdrTdo:
    case kSdrTdoB:
    case kSdrTdoC:
    case kSdrTdoE:
      whole = ReadValue(sdr_size_, out.tdi) && ReadValue(sdr_size_, out.tdo);
      out.number = sdr_size_;
      if (whole && out.opcode == kSdrTdo && !MaskFits(tdo_mask_, "XTDOMASK", out)) return Status::Error;
      break;
    case kRunTest:
      whole = ReadNumber(4, out.number);
      break;
    case kRepeat:
    case kState:
    case kEndIr:
    case kEndDr:
      whole = ReadNumber(1, out.number);
      if (whole && out.opcode == kState && out.number > 15) {
        return Fail(start, Format(Tr("XSTATE %u: there are 16 TAP states"), static_cast<unsigned>(out.number)));
      }
      if (whole && (out.opcode == kEndIr || out.opcode == kEndDr) && out.number > 1) {
        return Fail(start,
                    Format(Tr("%s %u: the end state is 0 or 1"), name.c_str(), static_cast<unsigned>(out.number)));
      }
      break;
    case kSdrSize:
      whole = ReadNumber(4, out.number);
      if (whole && out.number > kMaxSdrBits) {
        return Fail(start, Format(Tr("XSDRSIZE %u: data scans are at most %u bits"), static_cast<unsigned>(out.number),
                                  static_cast<unsigned>(kMaxSdrBits)));
      }
      if (whole) sdr_size_ = out.number;
      break;
    case kSetSdrMasks:
      whole = ReadValue(sdr_size_, out.tdi) && ReadValue(sdr_size_, out.tdo);
      if (whole) {
        address_mask_ = out.tdi;
        data_mask_ = out.tdo;
        data_bits_ = Ones(data_mask_);
      }
      break;
    case kSdrInc: {
      whole = ReadValue(sdr_size_, out.tdi);
      out.number = sdr_size_;
      if (!whole) break;
      if (!MaskFits(tdo_mask_, "XTDOMASK", out) || !MaskFits(address_mask_, "address mask", out) ||
          !MaskFits(data_mask_, "data mask", out)) {
        return Status::Error;
      }
      std::uint32_t times = 0;
      whole = ReadNumber(1, times);
      for (std::uint32_t i = 0; whole && i < times; ++i) {
        out.data.emplace_back();
        whole = ReadValue(data_bits_, out.data.back());
      }
      break;
    }
    case kComment: {
      for (;;) {
        char c = 0;
        if (!in_.get(c)) {
          whole = false;
          break;
        }
        ++offset_;
        if (c == '\0') break;
        if (out.comment.size() < kMaxCommentBytes) out.comment.push_back(c);
      }
      break;
    }
    case kWait: {
      std::uint32_t wait = 0, end = 0;
      whole = ReadNumber(1, wait) && ReadNumber(1, end) && ReadNumber(4, out.number);
      out.waitState = static_cast<std::uint8_t>(wait);
      out.endState = static_cast<std::uint8_t>(end);
      if (whole && (wait > 15 || end > 15)) {
        return Fail(start, Format(Tr("XWAIT: there are 16 TAP states")));
      }
      break;
    }
    default:
      return Fail(start, Format(Tr("unknown opcode 0x%02x"), static_cast<unsigned>(out.opcode)));
  }
  if (!whole) return Fail(start, Format(Tr("%s: the file ends inside it"), name.c_str()));
  return Status::Instruction;
}

}  // namespace marvolt
