#include "svfgen/script_writer.h"

#include <system_error>

#include "svfgen/device_catalogue.h"
#include "svfgen/script_generator.h"
#include "util/atomic_file.h"

namespace marvolt {
namespace {

constexpr const char* kStagingDirectory = "temp";

void ReportCreateFailure(DiagnosticSink& sink) { Printf(sink, DiagKind::Error, "创建文件失败\n"); }

}  // namespace

std::filesystem::path StagedScriptPath(const std::string& title) {
  return std::filesystem::path(kStagingDirectory) / title;
}

bool NamesStagedScript(const std::string& title) {
  return !title.empty() && title != "." && title != ".." && title.find('/') == std::string::npos;
}

bool WriteProgrammingScript(std::span<const std::uint8_t> rows, std::span<const std::uint8_t> fuses,
                            const std::string& title, const std::string& deviceName, DiagnosticSink& sink,
                            const ScriptOptions& options) {
  if (!NamesStagedScript(title)) {
    ReportCreateFailure(sink);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directory(kStagingDirectory, ec);
  return WriteProgrammingScriptTo(StagedScriptPath(title), rows, fuses, deviceName, sink, options);
}

bool WriteProgrammingScriptTo(const std::filesystem::path& target, std::span<const std::uint8_t> rows,
                              std::span<const std::uint8_t> fuses, const std::string& deviceName,
                              DiagnosticSink& sink, const ScriptOptions& options) {
  const DeviceEntry* device = FindDevice(deviceName);
  const bool written =
      device != nullptr && ReplaceFileAtomically(target, [&](const FileChunkWriter& write) {
        return GenerateProgrammingScript(*device, rows, fuses, write, options);
      });
  // A run must never find an earlier script under this name after a failure.
  if (!written) {
    RemoveIfRegularFile(target);
    ReportCreateFailure(sink);
  }
  return written;
}

bool WriteProgrammingScript(std::ostream& out, std::span<const std::uint8_t> rows,
                            std::span<const std::uint8_t> fuses, const std::string& deviceName,
                            const ScriptOptions& options) {
  const DeviceEntry* device = FindDevice(deviceName);
  if (device == nullptr) return false;
  const bool done = GenerateProgrammingScript(
      *device, rows, fuses,
      [&out](std::string_view chunk) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        return static_cast<bool>(out);
      },
      options);
  out.flush();
  return done && static_cast<bool>(out);
}

}  // namespace marvolt
