#include "svfgen/script_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "svfgen/device_catalogue.h"
#include "svfgen/script_generator.h"

namespace marvolt {
namespace {

constexpr const char* kStagingDirectory = "temp";
constexpr mode_t kScriptMode = 0644;

void ReportCreateFailure(DiagnosticSink& sink) { Printf(sink, DiagKind::Error, "创建文件失败\n"); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

enum class TargetKind : std::uint8_t { Missing, RegularFile, Other };

TargetKind KindOf(const std::filesystem::path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT ? TargetKind::Missing : TargetKind::Other;
  return S_ISREG(info.st_mode) ? TargetKind::RegularFile : TargetKind::Other;
}

// Writes the script to a fresh file beside target and renames it over target.
bool WriteReplacing(const std::filesystem::path& target, const DeviceEntry& device,
                    std::span<const std::uint8_t> rows, std::span<const std::uint8_t> fuses) {
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::string name = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  bool done = ::fchmod(fd, kScriptMode) == 0;
  done = done && GenerateProgrammingScript(device, rows, fuses,
                                           [fd](std::string_view chunk) { return WriteAll(fd, chunk); });
  done = (::close(fd) == 0) && done;
  done = done && ::rename(name.c_str(), target.c_str()) == 0;
  if (!done) ::unlink(name.c_str());
  return done;
}

}  // namespace

std::filesystem::path StagedScriptPath(const std::string& title) {
  return std::filesystem::path(kStagingDirectory) / title;
}

bool WriteProgrammingScript(std::span<const std::uint8_t> rows, std::span<const std::uint8_t> fuses,
                            const std::string& title, const std::string& deviceName, DiagnosticSink& sink) {
  // The target must be a file directly in temp: an empty title would make it
  // temp itself, and a '/' or a dot name would lead elsewhere.
  if (title.empty() || title == "." || title == ".." || title.find('/') != std::string::npos) {
    ReportCreateFailure(sink);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directory(kStagingDirectory, ec);
  return WriteProgrammingScriptTo(StagedScriptPath(title), rows, fuses, deviceName, sink);
}

bool WriteProgrammingScriptTo(const std::filesystem::path& target, std::span<const std::uint8_t> rows,
                              std::span<const std::uint8_t> fuses, const std::string& deviceName,
                              DiagnosticSink& sink) {
  const TargetKind kind = KindOf(target);
  const DeviceEntry* device = FindDevice(deviceName);
  const bool written = kind != TargetKind::Other && target.has_filename() && device != nullptr &&
                       WriteReplacing(target, *device, rows, fuses);
  if (written) return true;
  // A run must never find an earlier script under this name after a failure.
  if (KindOf(target) == TargetKind::RegularFile) ::unlink(target.c_str());
  ReportCreateFailure(sink);
  return false;
}

bool WriteProgrammingScript(std::ostream& out, std::span<const std::uint8_t> rows,
                            std::span<const std::uint8_t> fuses, const std::string& deviceName) {
  const DeviceEntry* device = FindDevice(deviceName);
  if (device == nullptr) return false;
  const bool done = GenerateProgrammingScript(*device, rows, fuses,
                                              [&out](std::string_view chunk) {
                                                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                                return static_cast<bool>(out);
                                              });
  out.flush();
  return done && static_cast<bool>(out);
}

}  // namespace marvolt
