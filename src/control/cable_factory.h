// The one place that turns a cable spec into what the engine needs: the
// port, the clock that paces it, and the optional trace of its bytes.
//
//   ftdi                first FTDI hi-speed port
//   ftdi:index=N        the N-th port (from 0) of all listed
//   ftdi:serial=S       ports of the chip with serial number S (exact)
//   ftdi:desc=TEXT      ports of the chip whose USB product string is TEXT (exact)
//   ftdi:board=NAME     the cable of the cable table named NAME, whatever its
//                       product string says (alone: the first port with its ids)
//   ftdi:channel=A..D   JTAG on that channel
// The keys combine, comma-separated: ftdi:serial=210249A8,board=digilent-hs2.
//   sim[:ITEM[/ITEM...]][,option...]  the virtual cable and its chain (sim/sim_options.h)
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "jtag/cable_table.h"
#include "jtag/ftdi_port.h"
#include "jtag/libftdi_port.h"
#include "jtag/tracing_port.h"
#include "sim/sim_cable.h"
#include "util/clock.h"
#include "util/i18n.h"
#include "util/result.h"

namespace marvolt {

// The forms of a cable spec, for help texts and refusals (syntax: never
// translated).
inline constexpr const char* kCableSpecForms =
    "ftdi, ftdi:all, ftdi:index=N, ftdi:serial=S, ftdi:desc=TEXT, ftdi:board=NAME, ftdi:channel=A|B|C|D (the ftdi "
    "keys combine, comma-separated) or sim[:ITEM[/ITEM...]][,option...]";

// What --pins does, for the help of every face (shown through Tr).
inline constexpr const char* kPinsHelp =
    N_("The cable's pins in hex, for a cable not in the cable table: the low byte's value and direction (ADBUS0-7), "
       "then optionally the high byte's (ACBUS0-7), as e8/eb,00/60; TCK, TDI and TMS must be outputs, TDO an input");

// What a user without a cable needs to hear (shown through Tr).
inline constexpr const char* kNoCableHelp =
    N_("No FTDI cable found: connect an FT2232H, FT4232H or FT232H JTAG cable (see marvolt-cli cables)");
// The same where the listing itself found none: what to look at instead.
inline constexpr const char* kNoCableListed =
    N_("No FTDI cable found: no FT2232H, FT4232H or FT232H with a USB id of the cable table is on the USB bus; plug "
       "the cable in and check that lsusb lists it (a plain FTDI chip shows 0403:6010, 6011 or 6014)");

struct Cable {
  std::unique_ptr<FtdiPort> device;    // the real or virtual port
  std::unique_ptr<Clock> clock;        // real time for a real cable
  std::unique_ptr<TracingPort> trace;  // wraps `device` when a trace is asked for
  // The virtual cable, whose port stands in for `device` (then null) and
  // which runs on a simulated `clock`; it gives the figures and the dump.
  std::unique_ptr<sim::SimCable> sim;
  // The highest TCK the cable itself takes, in Hz; 0: the chip's own.
  double maxTckHz = 0;

  // What the engine talks to.
  FtdiPort& port() {
    if (trace) return *trace;
    return device ? *device : sim->port();
  }
};

// A cable spec read once: which cable it names, with everything needed to
// make it. Nothing is opened or built by reading it.
struct CableSpec {
  std::string text = "ftdi";                          // as given, for messages
  std::optional<PortSelector> ftdi = PortSelector{};  // the real cable's ports; none for the virtual one
  CablePick choice;                                   // board, channel and pins asked for
  sim::SimOptions sim;                                // the virtual cable and its chain
  bool isVirtual() const { return !ftdi.has_value(); }
};

// A usage refusal for a spec that names no cable.
Result<CableSpec> ParseCableSpec(std::string_view spec);

// The cable a parsed spec names. `trace`, when not null, receives one line
// per port operation that moves bytes, and must outlive the cable.
std::unique_ptr<Cable> MakeCable(const CableSpec& spec, std::ostream* trace = nullptr);
// From here on every byte through the cable's port goes to `trace` as well
// (before an engine takes the port).
void TraceCable(Cable& cable, std::ostream& trace);

struct CableOrError {
  std::unique_ptr<Cable> cable;  // null when the spec is refused
  std::string error;             // why, for the user (a usage error)
};

// The same from the text of a spec. Nothing touches USB here.
CableOrError MakeCable(std::string_view spec, std::ostream* trace);

// The FTDI hi-speed ports a spec's family can see: every port on the USB
// bus for "ftdi...", the virtual chip's ports for "sim...". Read from the
// USB descriptors only: no port is opened, no driver detached. `error` is set
// (and nothing listed) when the spec is refused or the bus cannot be read;
// `busUnreadable`, when not null, tells the second case from the first.
std::vector<FtdiPortInfo> ListCablePorts(std::string_view spec, std::string& error, bool* busUnreadable = nullptr);

// What a port is: the cable's name ("digilent-hs2", or "FT2232H module"),
// the channel that carries its JTAG ('-': none), and the --cable spec that
// picks exactly it (empty for a port that carries no JTAG). `family` is
// "ftdi", or the virtual cable's spec, which names its one chip.
struct CablePortLook {
  std::string name;
  char jtag = '-';
  std::string spec;
};
CablePortLook LookAtPort(const FtdiPortInfo& port, std::string_view family = "ftdi");

// One line per port: index (as ftdi:index= counts), chip, channel, serial,
// description, bus and address, the cable, its USB ids, its JTAG channel and
// the spec that picks it, and "no MPSSE" for ports without one.
std::string FormatCablePorts(const std::vector<FtdiPortInfo>& ports, std::string_view family = "ftdi");

// The port selection an "ftdi..." spec asks for, and its board and channel
// into `choice`; nothing (and `error`) when the spec is no valid ftdi spec.
std::optional<PortSelector> ParseFtdiSpec(std::string_view spec, std::string& error, CablePick* choice = nullptr);

// LOW_VAL/LOW_DIR[,HIGH_VAL/HIGH_DIR] in hex (no 0x); the high byte defaults
// to every pin an input. Refused when TCK, TDI or TMS is no output or TDO no input.
Result<PinSetting> ParsePins(std::string_view text);

}  // namespace marvolt
