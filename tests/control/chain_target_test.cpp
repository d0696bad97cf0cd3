// Chains on the virtual cable, through control: which target a run gets and
// why one is refused, the example programmed at every place of a chain while
// the others see only BYPASS, scripts that carry their own header and
// trailer, the device operations at a position, what detect shows, and the
// engine's captures that all of these read.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "control/detect.h"
#include "control/device_fixtures.h"
#include "control/flow_fixtures.h"

namespace marvolt {
namespace {

using testing::FusesOf;
using testing::RandomMap;
using testing::SimBench;

FuseMap Example() { return testing::MapOfJed(testing::ExampleJed()); }

ScriptOptions NoProtect() {
  ScriptOptions options;
  options.noProtect = true;
  return options;
}

// Every IR value the device has kept is BYPASS (all ones) and every DR scan
// went through its BYPASS register.
void ExpectOnlyBypass(const sim::ScanLog& log, int irLength) {
  ASSERT_FALSE(log.records().empty());
  const std::uint64_t bypass = (std::uint64_t{1} << irLength) - 1;
  for (const sim::ScanRecord& record : log.records()) {
    if (record.kind == sim::ScanRecord::Kind::Ir) {
      EXPECT_EQ(record.value(), bypass);
    } else {
      EXPECT_EQ(record.reg, sim::DrKind::Bypass);
    }
  }
}

TEST(ChooseTargetTest, TheTargetOrWhyThereIsNone) {
  const std::string three = "sim:tap:0a001093:6/XC9572XL/tap:1234567f:10";
  struct Case {
    std::string spec;
    std::string position;
    std::vector<unsigned> irLengths;
    std::string device;
    unsigned chosen;
    int exitCode;
    std::string error;
  } cases[] = {
      {"sim:XC9572XL", "", {}, "", 1, 0, ""},
      {"sim:XC9572XL", "", {}, "XC9536XL", 0, 2, "the device is an XC9572XL, not an XC9536XL"},
      {"sim:XC9572XL,nodevice",
       "",
       {},
       "",
       0,
       2,
       "no device answers on the chain (TDO stuck at 1)"
       ": buffers off, wrong channel or no target power? USB ids 0403:6010 fit several cables: name yours with --cable "
       "...,board=NAME (ft2232h, digilent-hs1, busblaster-v2, tigard)"},
      {"sim:XC9572XL,silent=2", "", {}, "", 0, 2, "the cable failed while the chain was read"},
      {"sim:XC95108/XC9572XL",
       "",
       {},
       "",
       0,
       64,
       "the chain holds 2 devices: choose one with --position N or --position auto"},
      {"sim:XC95108/XC9572XL", "auto", {}, "XC9572XL", 2, 0, ""},
      {"sim:XC95108/XC9572XL", "1", {}, "", 1, 0, ""},
      {"sim:XC95108/XC9572XL", "1", {}, "XC9572XL", 0, 2, "the device at position 1 is an XC95108, not an XC9572XL"},
      {"sim:XC95108/XC9572XL", "3", {}, "", 0, 64, "position 3 is beyond the chain of 2 devices"},
      {"sim:XC95108/XC9572XL",
       "auto",
       {},
       "",
       0,
       2,
       "the chain holds 2 devices of the ten (positions 1, 2): choose one with --position"},
      {"sim:XC9572XL/XC9572XL",
       "auto",
       {},
       "XC9572XL",
       0,
       2,
       "the chain holds 2 XC9572XL (positions 1, 2): choose one with --position"},
      {"sim:XC95108/XC9572XL", "auto", {}, "XC9536", 0, 2, "the chain holds no XC9536"},
      // One foreign device: its length follows from the total.
      {"sim:tap:0a001093:6/XC9572XL", "auto", {}, "XC9572XL", 2, 0, ""},
      {"sim:tap:0a001093:6/XC9572XL",
       "1",
       {},
       "",
       0,
       2,
       "the device at position 1 (IDCODE 0a001093) is none of the ten devices"},
      {"sim:XC9572XL/tap:-:5/XC95108", "auto", {}, "XC95108", 3, 0, ""},
      // Two: every length must be given, and must add up.
      {three,
       "auto",
       {},
       "XC9572XL",
       0,
       64,
       "the devices at positions 1, 3 are not known: give the IR length of every position with --ir-lengths "
       "L1,L2,..."},
      {three,
       "2",
       {},
       "",
       0,
       64,
       "the devices at positions 1, 3 are not known: give the IR length of every position with --ir-lengths "
       "L1,L2,..."},
      {three, "auto", {6, 8, 10}, "XC9572XL", 2, 0, ""},
      {three,
       "auto",
       {6, 8, 11},
       "XC9572XL",
       0,
       64,
       "the IR lengths of --ir-lengths add up to 25 bits; the chain measures 24"},
      {three, "auto", {6, 8}, "XC9572XL", 0, 64, "--ir-lengths gives 2 lengths for a chain of 3 devices"},
      {three,
       "auto",
       {8, 6, 10},
       "XC9572XL",
       0,
       64,
       "--ir-lengths gives position 2 6 bits, but the XC9572XL there has 8"},
      {three, "4", {6, 8, 10}, "", 0, 64, "position 4 is beyond the chain of 3 devices"},
      // Lengths that add up but split the chain elsewhere than its registers begin.
      {three,
       "2",
       {7, 8, 9},
       "",
       0,
       64,
       "--ir-lengths 7,8,9 does not fit the chain: the instruction registers at positions 1, 2 do not capture 01 "
       "in their two lowest bits"},
      {"sim:tap:-:5/tap:-:3/XC9572XL",
       "3",
       {3, 5, 8},
       "",
       0,
       64,
       "--ir-lengths 3,5,8 does not fit the chain: the instruction register at position 1 does not capture 01 in "
       "its two lowest bits"},
      {"sim:tap:-:5/tap:-:3/XC9572XL", "3", {5, 3, 8}, "", 3, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec + " --position " + c.position + " --device " + c.device);
    SimBench bench(c.spec, c.position, c.irLengths);
    const Result<Target> target = bench.Open(c.device);
    bench.Close();
    EXPECT_EQ(target ? target->position : 0, c.chosen);
    EXPECT_EQ(target ? 0 : ExitCodeOf(target.refusal()), c.exitCode);
    EXPECT_EQ(target ? "" : target.refusal().text, c.error);
    // Choosing reads the chain and nothing more: no CPLD got an instruction
    // other than BYPASS (a cable that failed during the read may have cut it short).
    if (c.spec.find("silent=") != std::string::npos) continue;
    for (std::size_t p = 1; p <= bench.sim().positions(); ++p) {
      if (!bench.sim().IsCpld(p)) continue;
      for (const std::uint64_t ir : bench.sim().cpld(p).scans().IrValues()) EXPECT_EQ(ir, 0xffu);
    }
  }
}

TEST(ChainProgrammingTest, TheExampleProgramsAtEveryPlaceAndTheOthersSeeOnlyBypass) {
  struct Case {
    std::string chain;
    std::string position;
    std::vector<unsigned> irLengths;
    std::size_t target;
  } cases[] = {
      {"XC9572XL/tap:0a001093:6/tap:1234567f:10", "1", {8, 6, 10}, 1},
      {"tap:0a001093:6/XC9572XL/tap:1234567f:10", "2", {6, 8, 10}, 2},
      {"tap:0a001093:6/tap:1234567f:10/XC9572XL", "auto", {6, 10, 8}, 3},
      {"XC95108/XC9572XL", "auto", {}, 2},
      {"XC9572XL/XC95108", "1", {}, 1},
      {"XC95108/tap:-:5/XC9572XL", "auto", {}, 3},
  };
  const FuseMap example = Example();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    SimBench bench("sim:" + c.chain, c.position, c.irLengths);
    ASSERT_EQ(bench.Program(example, NoProtect()), PlayResult::Success) << bench.sink.text();
    sim::SimCable& sim = bench.sim();
    EXPECT_EQ(sim.DumpFuses(c.target), FusesOf(example));
    const sim::ScanLog& programmed = sim.cpld(c.target).scans();
    for (std::size_t p = 1; p <= sim.positions(); ++p) {
      if (p == c.target) continue;
      SCOPED_TRACE("position " + std::to_string(p));
      const sim::ScanLog& log = sim.IsCpld(p) ? sim.cpld(p).scans() : sim.foreignTap(p).scans();
      ExpectOnlyBypass(log, sim.IrLength(p));
      // Every device took part in every scan.
      EXPECT_EQ(log.ir_scans(), programmed.ir_scans());
      EXPECT_EQ(log.dr_scans(), programmed.dr_scans());
      if (sim.IsCpld(p)) {
        EXPECT_EQ(sim.DumpFuses(p), testing::ErasedFuses(std::string(sim.cpld(p).device().name)));
        EXPECT_EQ(sim.cpld(p).counters().erases, 0u);
      }
    }
    EXPECT_EQ(sim.RecordedErrors(), 0u);
  }
}

// The chain tap:0a001093:6 / XC9572XL / tap:1234567f:10 as a chip maker's
// tool writes it for the XC9572XL: the header covers the device nearer TDO
// (IR 10), the trailer the one nearer TDI (IR 6).
std::string ScriptWithItsOwnPadding(bool swapped) {
  const FuseMap example = Example();
  std::string script = ProgrammingScriptText(*FindDevice("XC9572XL"), example.rows, example.fuses, NoProtect());
  const std::string header = swapped ? "HIR 6 TDI (3f) ;" : "HIR 10 TDI (3ff) ;";
  const std::string trailer = swapped ? "TIR 10 TDI (3ff) ;" : "TIR 6 TDI (3f) ;";
  const std::pair<std::string, std::string> lines[] = {{"\nHIR 0 ;", "\n" + header},
                                                       {"\nTIR 0 ;", "\n" + trailer},
                                                       {"\nHDR 0 ;", "\nHDR 1 TDI (0) ;"},
                                                       {"\nTDR 0 ;", "\nTDR 1 TDI (0) ;"}};
  for (const auto& [from, to] : lines) {
    std::size_t replaced = 0;
    for (std::size_t at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size())) {
      script.replace(at, from.size(), to);
      ++replaced;
    }
    EXPECT_GT(replaced, 0u) << from;
  }
  return script;
}

TEST(ChainProgrammingTest, AScriptWithItsOwnHeaderAndTrailerPlaysAsWritten) {
  const std::string chain = "sim:tap:0a001093:6/XC9572XL/tap:1234567f:10";
  const FuseMap example = Example();

  SimBench asWritten(chain);
  EXPECT_EQ(asWritten.Play(ScriptWithItsOwnPadding(false)), PlayResult::Success) << asWritten.sink.text();
  EXPECT_EQ(asWritten.sim().DumpFuses(2), FusesOf(example));
  ExpectOnlyBypass(asWritten.sim().foreignTap(1).scans(), 6);
  ExpectOnlyBypass(asWritten.sim().foreignTap(3).scans(), 10);

  // Header and trailer swapped: the lengths add up, but the XC9572XL gets
  // the wrong bits, and the IDCODE check stops the run before its erase.
  SimBench swapped(chain);
  const std::string wrong = ScriptWithItsOwnPadding(true);
  EXPECT_EQ(swapped.Play(wrong), PlayResult::Failure);
  EXPECT_EQ(swapped.sim().cpld(2).counters().erases, 0u);
  const std::size_t idcodeCheck = wrong.find("\nSDR 32 ");
  const auto idcodeLine = std::count(wrong.begin(), wrong.begin() + static_cast<std::ptrdiff_t>(idcodeCheck), '\n') + 2;
  EXPECT_NE(swapped.sink.text().find("stopped at line " + std::to_string(idcodeLine) + ": SDR 34: "), std::string::npos)
      << swapped.sink.text();

  // At a chosen position the script's own padding would come twice.
  SimBench placed(chain, "2", {6, 8, 10});
  EXPECT_EQ(placed.Play(ScriptWithItsOwnPadding(false)), PlayResult::Refused);
  EXPECT_EQ(placed.sim().Figures().cable.writeCalls, 0u);
  EXPECT_NE(placed.sink.text().find("sets the script's own header or trailer"), std::string::npos);
}

TEST(ChainProgrammingTest, ReadEraseAndBlankCheckAtAPosition) {
  const FuseMap xl = RandomMap("XC9572XL", 21);
  const FuseMap xc = RandomMap("XC95108", 22);
  struct Case {
    std::string position;
    const FuseMap& target;
    const FuseMap& other;
    std::size_t otherPosition;
  } cases[] = {{"1", xc, xl, 2}, {"2", xl, xc, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("position " + c.position);
    SimBench bench("sim:XC95108/XC9572XL", c.position);
    bench.Load(xc, 1);
    bench.Load(xl, 2);
    FuseMap read;
    ASSERT_EQ(bench.Read(read).outcome, OpOutcome::Done);
    EXPECT_TRUE(DifferingFuses(*FindDevice(c.target.deviceName), read, c.target).empty());
    EXPECT_EQ(bench.Erase(), PlayResult::Success) << bench.sink.text();
    bool blank = false;
    std::size_t programmed = 0;
    EXPECT_EQ(bench.BlankCheck(blank, programmed).outcome, OpOutcome::Done);
    EXPECT_TRUE(blank);
    EXPECT_EQ(bench.sim().DumpFuses(c.otherPosition), FusesOf(c.other));
    EXPECT_EQ(bench.sim().RecordedErrors(), 0u);
  }
}

TEST(ChainProgrammingTest, WriteProtectionIsSeenWhereverTheDeviceSits) {
  struct Case {
    const char* chain;
    std::size_t position;
  } cases[] = {
      {"XC9572XL/XC95108", 1}, {"XC9572XL/XC95108", 2}, {"XC95108/XC9572XL", 1}, {"XC9572XL/tap:-:5/XC9536", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chain) + " at " + std::to_string(c.position));
    SimBench bench(std::string("sim:") + c.chain, std::to_string(c.position));
    const std::string name(bench.sim().cpld(c.position).device().name);
    FuseMap locked = RandomMap(name, 31);
    testing::Protect(locked, false);
    bench.Load(locked, c.position);
    EXPECT_EQ(bench.Erase(), PlayResult::Failure);
    EXPECT_TRUE(EraseWasRefused(*bench.run, bench.target)) << bench.sink.text();
    EXPECT_EQ(bench.sim().DumpFuses(c.position), FusesOf(locked));
  }
}

TEST(DetectTest, TheTableOfEachChain) {
  const std::string legend = "* --position auto chooses this device for a file of its kind\n";
  const std::string head = "position  idcode    device     revision  ir  usercode\n";
  struct Case {
    const char* spec;
    std::string table;
  } cases[] = {
      {"sim:tap:0a001093:6/XC9572XL[rev=5]", head +
                                                 "1         0a001093  unknown (maker 0x049, part 0xa001)  0  6\n"
                                                 "2         59604093  XC9572XL   5         8   4d564c31 \"MVL1\"  *\n" +
                                                 legend},
      {"sim:XC9572XL/tap:-:5/XC95108", head +
                                           "1         09604093  XC9572XL   0         8   00000000  *\n"
                                           "2         -         no IDCODE (BYPASS)  -  5\n"
                                           "3         29506093  XC95108    2         8   00000000  *\n" +
                                           legend},
      // Two of a kind: auto chooses neither.
      {"sim:XC9536/XC9536", head + "1         29502093  XC9536     2         8   00000000\n"
                                   "2         29502093  XC9536     2         8   00000000\n"},
      // Two foreign devices: their lengths, and so every USERCODE, unknown.
      {"sim:tap:0a001093:6/XC9572XL/tap:1234567f:10",
       head +
           "1         0a001093  unknown (maker 0x049, part 0xa001)  0  ?\n"
           "2         09604093  XC9572XL   0         8   ?  *\n"
           "3         1234567f  unknown (maker 0x33f, part 0x2345)  1  ?\n" +
           legend},
      {"sim:XC95288XL", head + "1         09616093  XC95288XL  0         8   00000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    SimBench bench(c.spec);
    if (bench.sim().IsCpld(2) && bench.sim().cpld(2).device().name == std::string_view("XC9572XL")) {
      bench.Load(testing::WithXlUsercode(RandomMap("XC9572XL", 3), 0x4d564c31), 2);
    }
    ASSERT_TRUE(bench.engine().open_cable());
    const Result<Detection> detection = Detect(bench.engine());
    bench.Close();
    ASSERT_TRUE(detection);
    EXPECT_EQ(FormatDetection(*detection), c.table);
  }
}

TEST(DetectTest, ABrokenChainIsSaidOnce) {
  SimBench bench("sim:XC9572XL,nodevice");
  ASSERT_TRUE(bench.engine().open_cable());
  const Result<Detection> detection = Detect(bench.engine());
  ASSERT_TRUE(detection);
  EXPECT_EQ(detection->chain.state, Chain::State::StuckAtOne);
  EXPECT_TRUE(detection->devices.empty());
  EXPECT_EQ(DescribeBrokenChain(detection->chain), "no device answers on the chain (TDO stuck at 1)");
}

// Bits captured through n BYPASS registers come out n clocks late, after the
// zeros the registers captured.
TEST(EngineCaptureTest, CapturesComeWholeAndInOrderAcrossReadBacks) {
  struct Case {
    std::size_t bits;
    bool fast;
  } cases[] = {{9, false}, {1030, false}, {3001, false}, {3001, true}, {20000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.fast ? " fast" : ""));
    sim::SimCable cable(sim::testing::Spec("sim:XC9536XL/tap:-:2/tap:-:3"));
    StringSink sink;
    JtagCable engine(cable.port(), cable.clock(), sink);
    engine.set_fast(c.fast);
    ASSERT_TRUE(engine.open_cable());
    engine.reset_tap();
    Scan bypass;
    bypass.length = 8 + 2 + 3;
    bypass.tdi.assign(bypass.length, true);
    ASSERT_TRUE(engine.execute_ir(bypass));

    std::vector<std::pair<std::uint32_t, BitVector>> captured;
    engine.set_capture_handler([&](std::uint32_t line, const BitVector& bits) { captured.emplace_back(line, bits); });
    std::mt19937 random(static_cast<std::uint32_t>(c.bits));
    std::vector<BitVector> sent;
    for (std::uint32_t line = 1; line <= 3; ++line) {
      Scan scan;
      scan.length = c.bits;
      scan.tdi.assign(c.bits);
      for (std::size_t i = 0; i < c.bits; ++i) scan.tdi.set(i, (random() & 1U) != 0);
      // The middle scan is compared, not captured: it must not show up.
      scan.capture = line != 2;
      scan.compare = line == 2;
      scan.tdo.assign(c.bits);
      scan.mask.assign(c.bits);
      scan.line = line;
      ASSERT_TRUE(engine.execute_sdr(scan));
      sent.push_back(scan.tdi);
    }
    ASSERT_TRUE(engine.read_back_and_compare(true));
    ASSERT_EQ(captured.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      const auto& [line, bits] = captured[k];
      const BitVector& tdi = sent[2 * k];
      EXPECT_EQ(line, 2 * k + 1);
      ASSERT_EQ(bits.size(), c.bits);
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < c.bits; ++i) {
        const bool expected = i >= 3 && tdi.bit(i - 3);
        wrong += bits.bit(i) != expected ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0u);
    }
    engine.close_cable();
  }
}

TEST(EngineCaptureTest, AnInstructionCaptureThroughPaddingIsTheChosenDevicesOwn) {
  FuseMap plain = RandomMap("XC9572XL", 30);
  FuseMap readProtected = plain;
  testing::Protect(readProtected, true);
  FuseMap writeProtected = plain;
  testing::Protect(writeProtected, false);
  struct Case {
    const char* name;
    const FuseMap& map;
    std::uint8_t protectBits;  // bit 2 write, bit 3 read
  } cases[] = {{"plain", plain, 0}, {"read-protected", readProtected, 8}, {"write-protected", writeProtected, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench alone("sim:XC9572XL");
    alone.Load(c.map);
    const Result<Target> single = alone.Open();
    ASSERT_TRUE(single);
    const std::optional<std::uint8_t> own =
        DeviceOperations(alone.engine(), *single->device, nullptr, Speed::Scripted).ProtectStatus();
    alone.Close();
    ASSERT_TRUE(own);
    EXPECT_EQ(*own & 0x0fU, 0x01U | c.protectBits);

    SimBench chained("sim:tap:0a001093:6/XC9572XL/tap:1234567f:10", "2", {6, 8, 10});
    chained.Load(c.map, 2);
    const Result<Target> target = chained.Open();
    ASSERT_TRUE(target) << target.refusal().text;
    ASSERT_EQ(target->position, 2u);
    const std::optional<std::uint8_t> through =
        DeviceOperations(chained.engine(), *target->device, nullptr, Speed::Scripted).ProtectStatus();
    chained.Close();
    EXPECT_EQ(through, own);
  }
}

}  // namespace
}  // namespace marvolt
