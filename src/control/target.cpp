#include "control/target.h"

#include <cstdio>

#include "control/exit_codes.h"

namespace marvolt {

namespace {

std::string Hex8(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

Target Refuse(Target target, std::string error, int exitCode) {
  target.position = 0;
  target.error = std::move(error);
  target.exitCode = exitCode;
  return target;
}

}  // namespace

Target ChooseTarget(JtagCable& engine, const TargetRequest& request) {
  Target target;
  const DeviceEntry* wanted = request.device != nullptr ? request.device : FindDevice(request.deviceName);
  target.chain = ReadChain(engine);
  Chain& chain = target.chain;
  if (chain.state != Chain::State::Ok) return Refuse(std::move(target), DescribeBrokenChain(chain), kExitFailure);
  if (request.position.empty()) {
    if (chain.devices.size() != 1) {
      return Refuse(std::move(target),
                    "the chain holds " + std::to_string(chain.devices.size()) +
                        " devices: choose one with --position N or --position auto",
                    kExitUsage);
    }
    target.position = 1;
  } else {
    if (chain.devices.size() > kMaxPositions) {
      return Refuse(std::move(target),
                    "the chain holds " + std::to_string(chain.devices.size()) + " devices; at most " +
                        std::to_string(kMaxPositions) + " are supported",
                    kExitFailure);
    }
    const PositionChoice choice = ChoosePosition(chain, request.position, wanted);
    if (choice.position == 0) return Refuse(std::move(target), choice.error, choice.exitCode);
    target.position = choice.position;
  }
  if (chain.devices.size() > 1) {
    if (const std::string error = ResolveIrLengths(chain, request.irLengths); !error.empty()) {
      return Refuse(std::move(target), error, kExitUsage);
    }
  }
  const ChainDevice& chosen = chain.devices[target.position - 1];
  target.device = chosen.device;
  if (request.checkDevice) {
    const std::string where = chain.devices.size() > 1 ? " at position " + std::to_string(target.position) : "";
    if (chosen.device == nullptr) {
      return Refuse(std::move(target),
                    "the device" + where + " (IDCODE " + (chosen.idcode ? Hex8(*chosen.idcode) : std::string("none")) +
                        ") is none of the ten devices",
                    kExitFailure);
    }
    if (wanted != nullptr && chosen.device != wanted) {
      return Refuse(std::move(target),
                    "the device" + where + " is an " + std::string(chosen.device->name) + ", not an " +
                        std::string(wanted->name),
                    kExitFailure);
    }
  }
  if (chain.devices.size() > 1) {
    ApplyPosition(engine, chain, target.position);
  } else {
    ClearPosition(engine);
  }
  return target;
}

}  // namespace marvolt
