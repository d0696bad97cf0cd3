#include "control/stop_report.h"

#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

const char* Words(const RunReach& reach, StoppedJob job) {
  using Phase = RunReach::Phase;
  if (reach.phase == Phase::NothingSent) {
    return N_(" at line %u: nothing was sent to the device; it was not changed and not put in ISP mode");
  }
  if (!reach.understood) {
    return N_(" at line %u: the script was stopped part way; what it had done to the device cannot be told");
  }
  const bool erase = job == StoppedJob::Erase;
  switch (reach.phase) {
    case Phase::NothingSent:
    case Phase::Unchanged:
      return reach.in_isp
                 ? N_(" at line %u: the device was not changed (stopped before the erase) but stays in ISP mode")
                 : N_(" at line %u: the device was not changed (stopped before the erase) and is not in ISP mode");
    case Phase::Erased:
      if (reach.erase_cut) {
        return erase ? N_(" at line %u: the device is not erased completely and stays in ISP mode; erase it again")
                     : N_(" at line %u: the erase was cut short: the device may be erased partly, is not programmed "
                          "and stays in ISP mode; program it again");
      }
      if (erase) {
        return reach.in_isp
                   ? N_(" at line %u: the device is erased but stays in ISP mode; erase it again")
                   : N_(" at line %u: the device is erased and is not in ISP mode, but the erase script did not run "
                        "to its end");
      }
      return reach.in_isp
                 ? N_(" at line %u: the device is erased but not programmed and stays in ISP mode; program it again")
                 : N_(" at line %u: the device is erased but not programmed and is not in ISP mode; program it again");
    case Phase::Programmed:
      break;
  }
  return reach.in_isp
             ? N_(" at line %u: the device is not programmed completely and stays in ISP mode; program it again")
             : N_(" at line %u: the device is programmed and not in ISP mode, but the script did not run to its "
                  "end; program it again");
}

}  // namespace

std::string DescribeStop(const RunReach& reach, std::uint32_t line, StoppedJob job) {
  return Format(Tr(Words(reach, job)), static_cast<unsigned>(line));
}

std::string DescribeXsvfStop(const RunReach& reach, std::uint64_t byte) {
  const auto at = static_cast<unsigned long long>(byte);
  return reach.phase == RunReach::Phase::NothingSent
             ? Format(Tr(" at byte %llu: nothing was sent to the device; it was not changed"), at)
             : Format(Tr(" at byte %llu: the file was stopped part way; what it had done to the device cannot be told"),
                      at);
}

std::string DescribeUnplug(const RunReach& reach, std::uint32_t line, StoppedJob job) {
  return Tr("the cable was disconnected") + DescribeStop(reach, line, job);
}

std::string DescribeXsvfUnplug(const RunReach& reach, std::uint64_t byte) {
  return Tr("the cable was disconnected") + DescribeXsvfStop(reach, byte);
}

}  // namespace marvolt
