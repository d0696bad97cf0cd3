// Names of the TAP states, for messages.
#include "sim/tap_controller.h"

#include <array>

namespace marvolt::sim {
namespace {

constexpr std::array<std::string_view, kTapStateCount> kNames = {
    "Test-Logic-Reset", "Run-Test/Idle", "Select-DR-Scan", "Capture-DR",     "Shift-DR",   "Exit1-DR",
    "Pause-DR",         "Exit2-DR",      "Update-DR",      "Select-IR-Scan", "Capture-IR", "Shift-IR",
    "Exit1-IR",         "Pause-IR",      "Exit2-IR",       "Update-IR",
};

}  // namespace

std::string_view TapStateName(TapState state) { return kNames[static_cast<std::size_t>(state)]; }

}  // namespace marvolt::sim
