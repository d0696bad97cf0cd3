#include "control/detect.h"

#include <cstdio>
#include <map>

#include "device/isp_codes.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

constexpr unsigned kUsercodeBits = 32;

std::optional<std::uint32_t> ReadUsercode(JtagCable& engine, const Chain& chain, unsigned position) {
  if (chain.devices.size() > 1) ApplyPosition(engine, chain, position);
  std::optional<std::uint32_t> usercode;
  engine.set_capture_handler([&usercode](std::uint32_t, const BitVector& bits) {
    usercode = static_cast<std::uint32_t>(bits.field(0, kUsercodeBits));
  });
  Scan scan;
  scan.length = kUsercodeBits;
  scan.tdi.assign(kUsercodeBits);
  scan.capture = true;
  const bool done = engine.execute_sir(kIrLength, static_cast<std::uint32_t>(IspInstruction::Usercode)) &&
                    engine.execute_sdr(scan) && engine.read_back_and_compare(true);
  engine.set_capture_handler(nullptr);
  ClearPosition(engine);
  return done ? usercode : std::nullopt;
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(value));
  return text;
}

// Columns at fixed places; a cell that cannot start at its place (the one
// before it was too wide) starts two blanks after it.
class Row {
 public:
  void Cell(const std::string& text) {
    const std::size_t start = kColumns[cells_++];
    if (!line_.empty()) line_.append(line_.size() + 2 <= start ? start - line_.size() : 2, ' ');
    line_ += text;
  }
  std::string Done() const { return line_ + "\n"; }

 private:
  static constexpr std::size_t kColumns[] = {0, 10, 20, 31, 41, 45, 45};
  std::string line_;
  std::size_t cells_ = 0;
};

}  // namespace

Result<Detection> Detect(JtagCable& engine, const std::vector<unsigned>& irLengths) {
  Detection detection;
  detection.chain = ReadChain(engine);
  if (detection.chain.state != Chain::State::Ok) return detection;
  Chain resolved = detection.chain;
  const Outcome unresolved = ResolveIrLengths(resolved, irLengths);
  if (!irLengths.empty() && !unresolved) {
    engine.reset_tap();
    return unresolved.refusal();
  }
  const bool lengthsKnown = unresolved.ok();
  if (lengthsKnown) detection.chain = resolved;
  std::map<const DeviceEntry*, int> kinds;
  for (const ChainDevice& device : detection.chain.devices) {
    if (device.device != nullptr) ++kinds[device.device];
  }
  for (std::size_t i = 0; i < detection.chain.devices.size(); ++i) {
    DetectedDevice detected;
    detected.chain = detection.chain.devices[i];
    if (detected.chain.device != nullptr) {
      detected.autoChoice = kinds[detected.chain.device] == 1;
      if (lengthsKnown) detected.usercode = ReadUsercode(engine, detection.chain, static_cast<unsigned>(i + 1));
    }
    detection.devices.push_back(detected);
  }
  engine.reset_tap();
  return detection;
}

Result<std::string> ReadAgainAndCompare(JtagCable& engine, const Detection& first) {
  const Chain again = ReadChain(engine);
  if (again.state == Chain::State::CableFailed) return Refuse(RefusalKind::Failure, DescribeBrokenChain(again));
  std::vector<std::string> found;
  const std::vector<ChainDevice>& was = first.chain.devices;
  if (!ReadsAlike(first.chain, again)) {
    if (again.devices.size() == was.size()) {
      const auto id = [](const ChainDevice& d) { return d.idcode ? Hex(*d.idcode, 8) : std::string("-"); };
      for (std::size_t i = 0; i < was.size(); ++i) {
        if (was[i].idcode == again.devices[i].idcode) continue;
        found.push_back(Format(Tr("position %zu's IDCODE read %s, then %s"), i + 1, id(was[i]).c_str(),
                               id(again.devices[i]).c_str()));
      }
    }
    if (found.empty()) found.push_back(Tr("a second read of the chain is unlike the first"));
  } else if (first.chain.state == Chain::State::Ok) {
    for (std::size_t i = 0; i < first.devices.size(); ++i) {
      const std::optional<std::uint32_t>& before = first.devices[i].usercode;
      if (!before) continue;
      const std::optional<std::uint32_t> now = ReadUsercode(engine, first.chain, static_cast<unsigned>(i + 1));
      if (!now) {
        engine.reset_tap();
        return Refuse(RefusalKind::Failure, Tr("the cable failed while the chain was read"));
      }
      if (*now != *before) {
        found.push_back(Format(Tr("position %zu's USERCODE read %08x, then %08x"), i + 1,
                               static_cast<unsigned>(*before), static_cast<unsigned>(*now)));
      }
    }
    engine.reset_tap();
  }
  if (found.empty()) return std::string();
  std::string all;
  for (const std::string& one : found) all += (all.empty() ? "" : "; ") + one;
  return Format(Tr("the chain reads differently each time: %s"), all.c_str());
}

std::vector<std::vector<std::string>> DetectionCells(const Detection& detection) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({TrC("detect column", "position"), TrC("detect column", "idcode"), TrC("detect column", "device"),
                  TrC("detect column", "revision"), TrC("detect column", "ir"), TrC("detect column", "usercode")});
  const bool several = detection.devices.size() > 1;
  for (std::size_t i = 0; i < detection.devices.size(); ++i) {
    const DetectedDevice& d = detection.devices[i];
    std::vector<std::string>& row = rows.emplace_back();
    row.push_back(std::to_string(i + 1));
    if (!d.chain.idcode) {
      row.push_back("-");
      row.push_back(Tr("no IDCODE (BYPASS)"));
      row.push_back("-");
    } else {
      const std::uint32_t id = *d.chain.idcode;
      row.push_back(Hex(id, 8));
      if (d.chain.device != nullptr) {
        row.push_back(std::string(d.chain.device->name));
      } else {
        row.push_back(Format(Tr("unknown (maker 0x%03x, part 0x%04x)"), static_cast<unsigned>((id >> 1) & 0x7ff),
                             static_cast<unsigned>((id >> 12) & 0xffff)));
      }
      row.push_back(std::to_string(id >> 28));
    }
    row.push_back(d.chain.irLength ? std::to_string(*d.chain.irLength) : "?");
    if (d.chain.device != nullptr) {
      std::string code = "?";
      if (d.usercode) {
        code = Hex(*d.usercode, 8);
        std::string ascii;
        for (int shift = 24; shift >= 0; shift -= 8) {
          const auto c = static_cast<char>((*d.usercode >> shift) & 0xff);
          if (c < 0x20 || c > 0x7e) {
            ascii.clear();
            break;
          }
          ascii += c;
        }
        if (!ascii.empty()) code += " \"" + ascii + "\"";
      }
      row.push_back(code);
      if (several && d.autoChoice) row.push_back("*");
    }
  }
  return rows;
}

std::string FormatDetection(const Detection& detection) {
  std::string text;
  bool marked = false;
  for (const std::vector<std::string>& cells : DetectionCells(detection)) {
    Row row;
    for (const std::string& cell : cells) row.Cell(cell);
    marked = marked || cells.size() > 6;
    text += row.Done();
  }
  if (marked) text += Tr("* --position auto chooses this device for a file of its kind\n");
  return text;
}

}  // namespace marvolt
