// What a job that a stop request ended has left the device as, in words:
// the text that follows "interrupted" on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "svf/svf_player.h"

namespace marvolt {

// The job the script did: what to do again after it stopped.
enum class StoppedJob { Program, Erase };

// " at line N: ..." from what the run had sent when it stopped before line N.
std::string DescribeStop(const RunReach& reach, std::uint32_t line, StoppedJob job = StoppedJob::Program);
// The same for an XSVF file: " at byte N: ...".
std::string DescribeXsvfStop(const RunReach& reach, std::uint64_t byte);

// "the cable was disconnected at line N: ...": the cable was pulled out
// during a run, and what had reached the device by then.
std::string DescribeUnplug(const RunReach& reach, std::uint32_t line, StoppedJob job = StoppedJob::Program);
std::string DescribeXsvfUnplug(const RunReach& reach, std::uint64_t byte);

}  // namespace marvolt
