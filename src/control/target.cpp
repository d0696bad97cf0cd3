#include "control/target.h"

#include <cstdio>

#include "control/exit_codes.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

std::string Hex8(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

Result<Target> ChooseTarget(JtagCable& engine, const TargetRequest& request) {
  Target target;
  const DeviceEntry* wanted = request.device != nullptr ? request.device : FindDevice(request.deviceName);
  target.chain = ReadChain(engine);
  Chain& chain = target.chain;
  if (chain.state != Chain::State::Ok) return Refuse(RefusalKind::Failure, DescribeBrokenChain(chain, engine));
  if (!request.placement.chosen()) {
    if (chain.devices.size() != 1) {
      return Refuse(RefusalKind::Usage,
                    Format(Tr("the chain holds %zu devices: choose one with --position N or --position auto"),
                           chain.devices.size()));
    }
    target.position = 1;
  } else {
    if (chain.devices.size() > kMaxPositions) {
      return Refuse(RefusalKind::Failure, Format(Tr("the chain holds %zu devices; at most %zu are supported"),
                                                 chain.devices.size(), kMaxPositions));
    }
    const Result<unsigned> choice = ChoosePosition(chain, request.placement, wanted);
    if (!choice) return choice.refusal();
    target.position = *choice;
  }
  if (chain.devices.size() > 1) {
    if (Outcome resolved = ResolveIrLengths(chain, request.placement.irLengths); !resolved) {
      return resolved.refusal();
    }
  }
  const ChainDevice& chosen = chain.devices[target.position - 1];
  target.device = chosen.device;
  if (request.checkDevice) {
    const bool several = chain.devices.size() > 1;
    if (chosen.device == nullptr) {
      const std::string idcode = chosen.idcode ? Hex8(*chosen.idcode) : std::string(Tr("none"));
      return Refuse(RefusalKind::Failure,
                    several ? Format(Tr("the device at position %u (IDCODE %s) is none of the ten devices"),
                                     target.position, idcode.c_str())
                            : Format(Tr("the device (IDCODE %s) is none of the ten devices"), idcode.c_str()));
    }
    if (wanted != nullptr && chosen.device != wanted) {
      const std::string found(chosen.device->name);
      const std::string asked(wanted->name);
      return Refuse(RefusalKind::Failure,
                    several ? Format(Tr("the device at position %u is an %s, not an %s"), target.position,
                                     found.c_str(), asked.c_str())
                            : Format(Tr("the device is an %s, not an %s"), found.c_str(), asked.c_str()));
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
