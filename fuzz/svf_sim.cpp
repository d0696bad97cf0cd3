// Plays arbitrary text as an SVF script through the player into the virtual
// cable and CPLD. The first byte picks the device (its value mod 10) and the
// chain around it (the value div 10, mod 4: alone, behind a foreign TAP
// without IDCODE, ahead of one with an IDCODE, behind an XC9536). TCK is
// bounded by the virtual cable's clock budget and the bytes written by a
// guard that fails writes beyond a limit, so that no input runs long. A run
// that reports success after a TDO mismatch is a crash.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "jtag/forwarding_port.h"
#include "jtag/jtag_cable.h"
#include "sim/sim_cable.h"
#include "svf/svf_player.h"
#include "util/diag.h"

namespace {

using marvolt::FtStatus;

constexpr std::uint64_t kTckBudget = 4'000'000;
constexpr std::uint64_t kWriteBudget = 1 << 20;

// Remembers whether any compare failed or any answer went missing.
class MismatchSink final : public marvolt::DiagnosticSink {
 public:
  bool mismatch = false;

 protected:
  void Put(marvolt::DiagKind kind, std::string_view text) override {
    // The engine's own lines; script text echoed elsewhere may hold the same words.
    if (kind == marvolt::DiagKind::Error &&
        (text.rfind("compare TDO failed at ", 0) == 0 || text.rfind("oops.. expect ", 0) == 0)) {
      mismatch = true;
    }
  }
};

// Fails writes once kWriteBudget bytes went through, like a cable pulled out.
class BoundedPort final : public marvolt::ForwardingPort {
 public:
  explicit BoundedPort(marvolt::FtdiPort& inner) : ForwardingPort(inner) {}
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override {
    written = 0;
    if (total_ + count > kWriteBudget) return marvolt::kFtIoError;
    total_ += count;
    return ForwardingPort::Write(buffer, count, written);
  }

 private:
  std::uint64_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  namespace sim = marvolt::sim;
  sim::SimOptions options;
  options.device = &sim::kSimDevices[data[0] % sim::kSimDevices.size()];
  options.tckBudget = kTckBudget;
  sim::SimChainItem device;
  device.device = options.device;
  sim::SimChainItem tap;
  tap.tapIrLength = 5;
  switch ((data[0] / sim::kSimDevices.size()) % 4) {
    case 1:
      options.chain = {tap, device};
      break;
    case 2:
      tap.tapIdcode = 0x0a0b0c0du;
      options.chain = {device, tap};
      break;
    case 3: {
      sim::SimChainItem other;
      other.device = sim::FindSimDevice("XC9536");
      options.chain = {other, device};
      break;
    }
    default:
      break;
  }
  sim::SimCable virtualCable(options);
  BoundedPort port(virtualCable.port());
  MismatchSink sink;
  marvolt::JtagCable cable(port, virtualCable.clock(), sink);
  marvolt::SvfPlayer player(cable, sink);
  std::istringstream script(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  const marvolt::PlayResult result = player.play_script(script);
  if (result == marvolt::PlayResult::Success && sink.mismatch) __builtin_trap();
  virtualCable.Figures();
  return 0;
}
