#include "control/convert.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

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

// Writes what `produce` makes to the request's output: standard output, or
// a file replaced whole or not at all.
Outcome WriteOutput(const ConvertRequest& request, std::ostream& out,
                    const std::function<Outcome(const FileChunkWriter&)>& produce) {
  if (request.output == "-") {
    const Outcome made = produce([&out](std::string_view chunk) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      return static_cast<bool>(out);
    });
    out.flush();
    if (made || made.refusal().kind == RefusalKind::CannotCreate) {
      if (!out) return Refuse(RefusalKind::CannotCreate, Tr("standard output is closed"));
    }
    return made;
  }
  std::error_code error;
  std::optional<Refusal> refused;
  const bool written = ReplaceFileAtomically(
      request.output,
      [&](const FileChunkWriter& write) {
        const Outcome made = produce(write);
        if (!made) refused = made.refusal();
        return static_cast<bool>(made);
      },
      &error);
  if (refused && refused->kind != RefusalKind::CannotCreate) return *refused;
  if (!written) {
    return Refuse(RefusalKind::CannotCreate, error ? error.message() : std::string(Tr("the script could not be made")));
  }
  return Done{};
}

// The XSVF of an SVF script held in memory.
Outcome XsvfOf(const std::string& svf, const XsvfWriteOptions& options, const FileChunkWriter& write) {
  std::istringstream in(svf);
  return WriteXsvfFromSvf(in, options, write);
}

}  // namespace

Outcome ConvertSvfToXsvf(const ConvertRequest& request, std::ostream& out) {
  std::string svf;
  if (request.inputText) {
    svf = *request.inputText;
  } else {
    std::ifstream in(request.input, std::ios::binary);
    if (!in) return Refuse(RefusalKind::BadInput, Format(Tr("cannot read %s\n"), request.input.c_str()));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return Refuse(RefusalKind::BadInput, Format(Tr("cannot read %s\n"), request.input.c_str()));
    svf = text.str();
  }
  Outcome written =
      WriteOutput(request, out, [&](const FileChunkWriter& write) { return XsvfOf(svf, request.xsvfOptions, write); });
  if (!written && written.refusal().kind == RefusalKind::BadInput) {
    Refusal refusal = written.refusal();
    refusal.text += "\n";
    return refusal;
  }
  return written;
}

Result<ConvertedScript> ConvertJedFile(const ConvertRequest& request, DiagnosticSink& errors, std::ostream& scriptOut) {
  auto map = std::make_unique<FuseMap>();
  StringSink said;
  const bool read = request.inputText ? ReadJedText(*request.inputText, *map, said)
                                      : ReadJedFile(request.input, *map, said, request.wakeFd);
  if (!read) {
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
  if (request.xsvf) {
    std::string svf;
    const bool made = GenerateProgrammingScript(
        device, map->rows, map->fuses,
        [&svf](std::string_view chunk) {
          svf.append(chunk);
          return true;
        },
        request.options);
    if (!made) return Refuse(RefusalKind::CannotCreate, Tr("the script could not be made"));
    const Outcome written = WriteOutput(
        request, scriptOut, [&](const FileChunkWriter& write) { return XsvfOf(svf, request.xsvfOptions, write); });
    if (!written) return written.refusal();
    return converted;
  }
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
  const bool written = ReplaceFileAtomically(
      request.output,
      [&](const FileChunkWriter& write) {
        return GenerateProgrammingScript(device, map->rows, map->fuses, write, request.options);
      },
      &error);
  if (!written) {
    return Refuse(RefusalKind::CannotCreate, error ? error.message() : std::string(Tr("the script could not be made")));
  }
  return converted;
}

}  // namespace marvolt
