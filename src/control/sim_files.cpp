#include "control/sim_files.h"

#include <charconv>
#include <filesystem>
#include <memory>

#include "control/exit_codes.h"
#include "jed/fuse_map.h"
#include "jed/jed_reader.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

std::vector<std::size_t> CpldPositions(const sim::SimCable& sim) {
  std::vector<std::size_t> positions;
  for (std::size_t p = 1; p <= sim.positions(); ++p) {
    if (sim.IsCpld(p)) positions.push_back(p);
  }
  return positions;
}

}  // namespace

Outcome LoadSimFuseMaps(Cable& cable, const std::vector<std::string>& specs) {
  if (specs.empty()) return Done{};
  if (!cable.sim) return Refuse(RefusalKind::Usage, Tr("--sim-load needs the virtual cable (--cable sim...)"));
  for (const std::string& spec : specs) {
    std::size_t position = 0;
    std::string path = spec;
    if (const std::size_t equals = spec.find('='); equals != std::string::npos) {
      const auto [end, error] = std::from_chars(spec.data(), spec.data() + equals, position);
      if (error != std::errc() || end != spec.data() + equals || position == 0) {
        return Refuse(RefusalKind::Usage,
                      Format(Tr("--sim-load %s: give POS=PATH with a position from 1, or PATH"), spec.c_str()));
      }
      path = spec.substr(equals + 1);
    } else {
      const std::vector<std::size_t> cplds = CpldPositions(*cable.sim);
      position = cplds.empty() ? 1 : cplds.front();
    }
    if (position > cable.sim->positions() || !cable.sim->IsCpld(position)) {
      return Refuse(RefusalKind::Usage, Format(Tr("--sim-load %s: position %zu of the virtual chain holds no CPLD"),
                                               spec.c_str(), position));
    }
    std::error_code missing;
    if (!std::filesystem::exists(path, missing) && !missing) {
      return Refuse(RefusalKind::BadInput, Format(Tr("--sim-load %s: the file does not exist"), path.c_str()));
    }
    auto map = std::make_unique<FuseMap>();
    NullSink quiet;
    if (!ReadJedFile(path, *map, quiet) || map->declaredFuseCount <= 0) {
      return Refuse(RefusalKind::BadInput, Format(Tr("--sim-load %s: not a JED file that can be read"), path.c_str()));
    }
    const std::string device(cable.sim->cpld(position).device().name);
    if (map->deviceName != device) {
      return Refuse(RefusalKind::Usage,
                    Format(Tr("--sim-load %s: a fuse map of the %s, but the virtual device at position %zu is a %s"),
                           path.c_str(), map->deviceName.c_str(), position, device.c_str()));
    }
    const auto count = static_cast<std::size_t>(map->declaredFuseCount);
    std::string reason;
    if (!cable.sim->LoadJed(position, std::span(map->fuses).first(count), reason)) {
      return Refuse(RefusalKind::Usage, "--sim-load " + path + ": " + reason);
    }
  }
  return Done{};
}

std::vector<std::string> SimDumps::Paths(Cable& cable, const std::string& path) {
  std::vector<std::string> paths;
  if (path.empty() || !cable.sim) return paths;
  const std::vector<std::size_t> cplds = CpldPositions(*cable.sim);
  if (cplds.size() == 1) return {path};
  const std::filesystem::path base(path);
  for (const std::size_t p : cplds) {
    std::filesystem::path one = base;
    one.replace_filename(base.stem().string() + "-" + std::to_string(p) + base.extension().string());
    paths.push_back(one.string());
  }
  return paths;
}

Outcome SimDumps::Prepare(Cable& cable, const std::string& path) {
  files_.clear();
  if (path.empty()) return Done{};
  if (!cable.sim) return Refuse(RefusalKind::Usage, Tr("--sim-dump needs the virtual cable (--cable sim...)"));
  const std::vector<std::size_t> cplds = CpldPositions(*cable.sim);
  const std::vector<std::string> paths = Paths(cable, path);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto file = std::make_unique<AtomicFile>();
    if (!file->Open(paths[i])) {
      files_.clear();
      return Refuse(RefusalKind::CannotCreate, CannotWrite(paths[i], file->error()));
    }
    files_.emplace_back(cplds[i], std::move(file));
  }
  return Done{};
}

Outcome SimDumps::Write(Cable& cable) {
  for (auto& [position, file] : files_) {
    if (!(file->Write(cable.sim->DumpJed(position)) && file->Commit())) {
      return Refuse(RefusalKind::CannotCreate, CannotWrite(file->target(), file->error()));
    }
  }
  return Done{};
}

}  // namespace marvolt
