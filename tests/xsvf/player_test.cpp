// The XSVF player against the SVF player: each opcode sends exactly what the
// SVF statements it stands for send; damaged files are refused at their byte.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "jtag/fake_port.h"
#include "jtag/jtag_cable.h"
#include "svf/svf_player.h"
#include "util/diag.h"
#include "xsvf/xsvf_player.h"

namespace marvolt::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string AsText(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The bytes written after the open, and what was printed.
struct Sent {
  PlayResult result = PlayResult::Failure;
  std::string bytes;
  std::string printed;
  std::size_t writes = 0;
  bool malformed = false;
  std::uint64_t byte = 0;
};

std::string Written(const FakePort& port, std::size_t from) {
  Bytes all;
  for (std::size_t i = from; i < port.writes.size(); ++i)
    all.insert(all.end(), port.writes[i].begin(), port.writes[i].end());
  return Hex(all);
}

Sent PlayXsvf(std::istream& in, const std::vector<std::uint8_t>& tdo = {}) {
  FakePort port;
  port.tdo.assign(tdo.begin(), tdo.end());
  ManualClock clock;
  StringSink sink;
  JtagCable cable(port, clock, sink);
  XsvfPlayer player(cable, sink);
  Sent sent;
  sent.result = player.play_file(in);
  sent.writes = port.writes.size();
  sent.bytes = port.writes.size() > kOpenWrites ? Written(port, kOpenWrites) : std::string();
  sent.printed = sink.text();
  sent.malformed = player.malformed();
  sent.byte = player.stopped_byte();
  return sent;
}

Sent PlayXsvf(const Bytes& file) {
  std::istringstream in(AsText(file));
  return PlayXsvf(in);
}

Sent PlaySvf(const std::string& script) {
  FakePort port;
  ManualClock clock;
  StringSink sink;
  JtagCable cable(port, clock, sink);
  SvfPlayer player(cable, sink);
  std::istringstream in("FREQUENCY 1E6 HZ;\n" + script);
  Sent sent;
  sent.result = player.play_script(in);
  sent.bytes = Written(port, kOpenWrites);
  sent.printed = sink.text();
  return sent;
}

struct Row {
  const char* what;
  Bytes xsvf;  // without its XCOMPLETE
  const char* svf;
};

TEST(XsvfPlayerTest, EveryOpcodeSendsWhatItsSvfFormSends) {
  const Row rows[] = {
      {"XSIR", {0x02, 0x08, 0xe8}, "SIR 8 TDI (e8);"},
      {"XSIR2", {0x15, 0x00, 0x0a, 0x01, 0x23}, "SIR 10 TDI (123);"},
      {"XSDR, no mask", {0x08, 0, 0, 0, 16, 0x03, 0xab, 0xcd}, "SDR 16 TDI (abcd);"},
      {"XTDOMASK, XSDRTDO",
       {0x08, 0, 0, 0, 16, 0x01, 0xff, 0x00, 0x09, 0x12, 0x34, 0x56, 0x78},
       "SDR 16 TDI (1234) TDO (5678) MASK (ff00);"},
      {"XSDR checks the last XSDRTDO's TDO",
       {0x08, 0, 0, 0, 16, 0x01, 0xff, 0xff, 0x09, 0x12, 0x34, 0x56, 0x78, 0x03, 0xaa, 0xaa},
       "SDR 16 TDI (1234) TDO (5678) MASK (ffff); SDR 16 TDI (aaaa) TDO (5678) MASK (ffff);"},
      {"XSDRSIZE of 34 bits", {0x08, 0, 0, 0, 34, 0x03, 0x03, 0xff, 0x00, 0x12, 0x34}, "SDR 34 TDI (3ff001234);"},
      {"XRUNTEST after XSIR", {0x04, 0, 0, 0x03, 0xe8, 0x02, 0x08, 0xe8}, "SIR 8 TDI (e8); RUNTEST 1000 TCK;"},
      {"XRUNTEST after XSDR", {0x04, 0, 0, 0, 100, 0x08, 0, 0, 0, 8, 0x03, 0x5a}, "SDR 8 TDI (5a); RUNTEST 100 TCK;"},
      {"XENDIR Pause-IR", {0x13, 0x01, 0x02, 0x08, 0xe8}, "ENDIR IRPAUSE; SIR 8 TDI (e8);"},
      {"XENDDR Pause-DR", {0x14, 0x01, 0x08, 0, 0, 0, 8, 0x03, 0x5a}, "ENDDR DRPAUSE; SDR 8 TDI (5a);"},
      {"XSTATE", {0x12, 0x00, 0x12, 0x01}, "STATE RESET; STATE IDLE;"},
      {"XWAIT in Pause-DR", {0x17, 0x06, 0x01, 0, 0, 0, 10}, "RUNTEST DRPAUSE 10 TCK ENDSTATE IDLE;"},
      {"XWAIT in Run-Test/Idle", {0x17, 0x01, 0x01, 0, 0, 0x01, 0x00}, "RUNTEST IDLE 256 TCK;"},
      {"XSDRB, XSDRC, XSDRE", {0x08, 0, 0, 0, 8, 0x0c, 0x11, 0x0d, 0x22, 0x0e, 0x33}, "SDR 24 TDI (332211);"},
      {"XSDRTDOB, XSDRTDOC, XSDRTDOE",
       {0x08, 0, 0, 0, 8, 0x0f, 0x11, 0xaa, 0x10, 0x22, 0xbb, 0x11, 0x33, 0xcc},
       "SDR 24 TDI (332211) TDO (ccbbaa) MASK (ffffff);"},
      {"XCOMMENT, XREPEAT without a check", {0x16, 'h', 'i', 0x00, 0x07, 0x20, 0x02, 0x08, 0xff}, "SIR 8 TDI (ff);"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes file = row.xsvf;
    file.push_back(0x00);
    const Sent xsvf = PlayXsvf(file);
    const Sent svf = PlaySvf(row.svf);
    // The fake answers zeros: a check fails in both at the same place.
    EXPECT_EQ(xsvf.result, svf.result) << xsvf.printed;
    EXPECT_EQ(xsvf.bytes, svf.bytes);
  }
}

TEST(XsvfPlayerTest, XsdrincAddsTheAddressMaskAsANumberAndFillsTheDataMask) {
  // 16-bit scans; address mask 0x0100, data mask 0x00ff: 0512, 0612 with
  // data aa, 07aa with data 3c.
  const Bytes file = {0x08, 0, 0, 0, 16, 0x0a, 0x01, 0x00, 0x00, 0xff, 0x0b, 0x05, 0x12, 0x02, 0xaa, 0x3c, 0x00};
  EXPECT_EQ(PlayXsvf(file).bytes, PlaySvf("SDR 16 TDI (0512); SDR 16 TDI (06aa); SDR 16 TDI (073c);").bytes);
  // The sum carries into the data bits before they are set: address mask
  // 0x0001 on 0x00ff gives 0x0100, then the 4 data bits of mask 0xf000.
  const Bytes carry = {0x08, 0, 0, 0, 16, 0x0a, 0x00, 0x01, 0xf0, 0x00, 0x0b, 0x00, 0xff, 0x01, 0x05, 0x00};
  EXPECT_EQ(PlayXsvf(carry).bytes, PlaySvf("SDR 16 TDI (00ff); SDR 16 TDI (5100);").bytes);
  // Twelve data bits come in two bytes; the carry runs over the whole value.
  const Bytes wide = {0x08, 0,    0,    0,    24,   0x0a, 0x00, 0x10, 0x00, 0x00,
                      0xff, 0xf0, 0x0b, 0xff, 0xf0, 0x00, 0x01, 0x0a, 0xbc, 0x00};
  EXPECT_EQ(PlayXsvf(wide).bytes, PlaySvf("SDR 24 TDI (fff000); SDR 24 TDI (00abc0);").bytes);
}

// A stream that cannot seek: read as it comes, as standard input is.
class OneWay : public std::streambuf {
 public:
  explicit OneWay(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 private:
  std::string text_;
};

struct Damaged {
  const char* what;
  Bytes file;
  std::uint64_t byte;
  const char* says;
};

TEST(XsvfPlayerTest, ADamagedFileIsRefusedAtItsByteBeforeAnythingIsSent) {
  const Damaged cases[] = {
      {"cut in a scan", {0x02, 0x08, 0xe8, 0x08, 0, 0, 0, 16, 0x03, 0xab}, 8, "XSDR: the file ends inside it"},
      {"unknown opcode", {0x07, 0x00, 0x05}, 2, "unknown opcode 0x05"},
      {"no XCOMPLETE", {0x07, 0x00}, 2, "the file ends without XCOMPLETE"},
      {"XSDRSIZE over 2^26", {0x07, 0x00, 0x08, 0x04, 0x00, 0x00, 0x01}, 2, "XSDRSIZE 67108865"},
      {"XSIR2 over 4096", {0x15, 0x10, 0x01, 0x00}, 0, "XSIR2 of 4097 bits"},
      {"mask longer than its scan",
       {0x08, 0, 0, 0, 16, 0x01, 0xff, 0xff, 0x08, 0, 0, 0, 8, 0x09, 0x00, 0x00, 0x00},
       13,
       "the XTDOMASK of 16 bits is longer than the scan of 8 bits"},
      {"address mask longer than XSDRINC",
       {0x08, 0, 0, 0, 16, 0x0a, 0x01, 0x00, 0x00, 0x01, 0x08, 0, 0, 0, 8, 0x0b, 0x00, 0x00, 0x00},
       15,
       "the address mask of 16 bits"},
      {"XSTATE 16", {0x12, 0x10, 0x00}, 0, "XSTATE 16"},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.what);
    const Sent sent = PlayXsvf(c.file);
    EXPECT_EQ(sent.result, PlayResult::Failure);
    EXPECT_TRUE(sent.malformed);
    EXPECT_EQ(sent.byte, c.byte);
    EXPECT_EQ(sent.writes, 0u) << "the cable was opened";
    EXPECT_NE(sent.printed.find("the XSVF file is damaged at byte " + std::to_string(c.byte) + ": "), std::string::npos)
        << sent.printed;
    EXPECT_NE(sent.printed.find(c.says), std::string::npos) << sent.printed;
  }
}

TEST(XsvfPlayerTest, AStreamIsRefusedAtTheDamagedByteAfterWhatCameBefore) {
  OneWay buffer(AsText({0x02, 0x08, 0xe8, 0x05}));
  std::istream in(&buffer);
  const Sent sent = PlayXsvf(in);
  EXPECT_EQ(sent.result, PlayResult::Failure);
  EXPECT_TRUE(sent.malformed);
  EXPECT_EQ(sent.byte, 3u);
  EXPECT_NE(sent.bytes, "");  // the XSIR went out
  EXPECT_NE(sent.printed.find("unknown opcode 0x05"), std::string::npos);
}

TEST(XsvfPlayerTest, AFailedCheckNamesItsByteAndOpcode) {
  // XSIR, then an XSDRTDO that expects 0x5a and reads 0x00.
  const Bytes file = {0x02, 0x08, 0xe8, 0x08, 0, 0, 0, 8, 0x01, 0xff, 0x09, 0x00, 0x5a, 0x00};
  std::istringstream in(AsText(file));
  const Sent sent = PlayXsvf(in, {0x00});
  EXPECT_EQ(sent.result, PlayResult::Failure);
  EXPECT_FALSE(sent.malformed);
  EXPECT_NE(sent.printed.find("stopped at byte 10 (XSDRTDO): TDO differs at bit 1 ("), std::string::npos)
      << sent.printed;
}

// Asks to stop at its n-th poll.
class StopAt final : public StopToken {
 public:
  explicit StopAt(int n) : left_(n) {}
  bool StopRequested() override { return --left_ <= 0; }

 private:
  int left_;
};

TEST(XsvfPlayerTest, AStopRequestEndsTheRunBeforeAnInstruction) {
  // XREPEAT, XSIR, XSIR: the stop comes before the third instruction (byte 5).
  const Bytes file = {0x07, 0x00, 0x02, 0x08, 0xe8, 0x02, 0x08, 0xff, 0x00};
  FakePort port;
  ManualClock clock;
  StringSink sink;
  JtagCable cable(port, clock, sink);
  XsvfPlayer player(cable, sink);
  StopAt stop(3);
  player.set_stop_token(&stop);
  std::istringstream in(AsText(file));
  EXPECT_EQ(player.play_file(in), PlayResult::Interrupted);
  EXPECT_EQ(player.stopped_byte(), 5u);
  EXPECT_EQ(player.reach().phase, RunReach::Phase::Unchanged);
}

TEST(XsvfPlayerTest, XsvfIsToldFromSvfByItsFirstByte) {
  for (const char* text : {"SIR 8 TDI (e8);", "\nSDR 8 TDI (00);", "! comment", "\tSTATE RESET;"}) {
    std::istringstream in(text);
    EXPECT_FALSE(LooksLikeXsvf(in)) << text;
  }
  for (const Bytes& file : {Bytes{0x07, 0x20}, Bytes{0x16, 'x', 0}, Bytes{0x12, 0x00}, Bytes{0x00}}) {
    std::istringstream in(AsText(file));
    EXPECT_TRUE(LooksLikeXsvf(in));
    EXPECT_EQ(in.tellg(), 0);
  }
}

}  // namespace
}  // namespace marvolt::testing
