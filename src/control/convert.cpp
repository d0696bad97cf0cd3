#include "control/convert.h"

#include <unistd.h>

#include <memory>

#include "control/exit_codes.h"
#include "device/device_catalogue.h"
#include "device/fitter_jed.h"
#include "jed/fuse_map.h"
#include "jed/jed_reader.h"
#include "util/atomic_file.h"
#include "util/i18n.h"

namespace marvolt {

namespace {

// A script is given to convert by mistake for the file it was made from.
bool IsSvfName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string extension = path.substr(path.size() - 4);
  for (char& c : extension) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return extension == ".svf";
}

}  // namespace

ConvertResult ConvertJedFile(const ConvertRequest& request, DiagnosticSink& errors, std::ostream& scriptOut) {
  ConvertResult result;
  auto map = std::make_unique<FuseMap>();
  StringSink said;
  if (!ReadJedFile(request.input, *map, said, request.wakeFd)) {
    result.exitCode = kExitBadInput;
    result.svfScript = IsSvfName(request.input) && ::access(request.input.c_str(), R_OK) == 0;
    if (!result.svfScript) errors.Write(DiagKind::Error, said.text());
    return result;
  }
  errors.Write(DiagKind::Error, said.text());
  std::string reason;
  if (!IsProgrammable(*map, &reason)) {
    Printf(errors, DiagKind::Error, "%s\n", reason.c_str());
    result.exitCode = kExitBadInput;
    return result;
  }
  result.deviceName = map->deviceName;
  const DeviceEntry& device = *FindDevice(map->deviceName);
  if (request.usercode) result.replacedUsercode = StampUsercode(device, *map, *request.usercode);
  if (request.output == "-") {
    const bool written = GenerateProgrammingScript(
        device, map->rows, map->fuses,
        [&scriptOut](std::string_view chunk) {
          scriptOut.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
          return static_cast<bool>(scriptOut);
        },
        request.options);
    scriptOut.flush();
    if (!written || !scriptOut) {
      result.exitCode = kExitCantCreate;
      result.writeError = Tr("standard output is closed");
    }
    return result;
  }
  std::error_code error;
  const bool written = ReplaceFileAtomically(request.output, [&](const FileChunkWriter& write) {
    return GenerateProgrammingScript(device, map->rows, map->fuses, write, request.options);
  }, &error);
  if (!written) {
    result.exitCode = kExitCantCreate;
    result.writeError = error ? error.message() : Tr("the script could not be made");
  }
  return result;
}

}  // namespace marvolt
