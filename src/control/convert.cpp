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
#include "util/text_format.h"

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

Result<ConvertedScript> ConvertJedFile(const ConvertRequest& request, DiagnosticSink& errors,
                                       std::ostream& scriptOut) {
  auto map = std::make_unique<FuseMap>();
  StringSink said;
  if (!ReadJedFile(request.input, *map, said, request.wakeFd)) {
    // The reader would blame a missing ETX or the like; the user needs to hear that it is a script.
    if (IsSvfName(request.input) && ::access(request.input.c_str(), R_OK) == 0) {
      return Refuse(RefusalKind::BadInput,
                    Format(Tr("this is an SVF script, not a JED file; to run it, use: marvolt-cli play %s\n"),
                           request.input.c_str()));
    }
    errors.Write(DiagKind::Error, said.text());
    return Refuse(RefusalKind::BadInput, {});
  }
  errors.Write(DiagKind::Error, said.text());
  std::string reason;
  if (!IsProgrammable(*map, &reason)) {
    Printf(errors, DiagKind::Error, "%s\n", reason.c_str());
    return Refuse(RefusalKind::BadInput, {});
  }
  ConvertedScript converted{map->deviceName, std::nullopt};
  const DeviceEntry& device = *FindDevice(map->deviceName);
  if (request.usercode) converted.replacedUsercode = StampUsercode(device, *map, *request.usercode);
  if (request.output == "-") {
    const bool written = GenerateProgrammingScript(
        device, map->rows, map->fuses,
        [&scriptOut](std::string_view chunk) {
          scriptOut.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
          return static_cast<bool>(scriptOut);
        },
        request.options);
    scriptOut.flush();
    if (!written || !scriptOut) return Refuse(RefusalKind::CannotCreate, Tr("standard output is closed"));
    return converted;
  }
  std::error_code error;
  const bool written = ReplaceFileAtomically(request.output, [&](const FileChunkWriter& write) {
    return GenerateProgrammingScript(device, map->rows, map->fuses, write, request.options);
  }, &error);
  if (!written) {
    return Refuse(RefusalKind::CannotCreate, error ? error.message() : std::string(Tr("the script could not be made")));
  }
  return converted;
}

}  // namespace marvolt
