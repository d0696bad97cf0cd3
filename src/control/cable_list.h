// The cables of one command: the --cable texts as given, each turned into
// the spec of one cable, in order. `ftdi:all` stands for every port of the
// cable table that carries JTAG. Checked before anything is opened: two
// specs that name one port, and a named cable that is not there.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control/cable_factory.h"
#include "util/result.h"

namespace marvolt {

// The spec that stands for every JTAG port of the cable table.
inline constexpr std::string_view kAllFtdiCables = "ftdi:all";

// Lists the ports a spec's family can see, as ListCablePorts does.
using PortLister =
    std::function<std::vector<FtdiPortInfo>(std::string_view spec, std::string& error, bool* busUnreadable)>;

// The specs of the cables `given` names, in order; none given is "ftdi".
// Refused as a usage error for a spec that names no cable and for two that
// name the same port (the same text twice, or two ftdi specs that pick one
// port of the bus; several sim specs are several virtual cables, equal or
// not); as no cable when ftdi:all finds none, or when one of several named
// cables is not there. With one cable given, its own run says whether it is
// there, as ever.
Result<std::vector<std::string>> ListCables(const std::vector<std::string>& given,
                                            const PortLister& lister = ListCablePorts);

// Whether `given` names more than one cable, or may (ftdi:all).
bool SeveralCables(const std::vector<std::string>& given);

// "d.jed" -> "d-3.jed": the file of cable `number` of several.
std::string NumberedPath(const std::string& path, std::size_t number);

}  // namespace marvolt
