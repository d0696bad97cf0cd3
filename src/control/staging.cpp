#include "control/staging.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "svfgen/script_writer.h"
#include "util/atomic_file.h"

namespace marvolt {

namespace fs = std::filesystem;

bool IsUsableTitle(const std::string& title) {
  return !title.empty() && title != "." && title != "..";
}

void RemoveStagedScript(const std::string& title) {
  if (!IsUsableTitle(title)) return;
  const fs::path staged = StagedScriptPath(title);
  std::error_code error;
  if (fs::is_regular_file(fs::symlink_status(staged, error))) fs::remove(staged, error);
}

bool StageCopyOf(const std::string& sourcePath, const std::string& title) {
  if (!IsUsableTitle(title)) return false;
  std::error_code error;
  if (!fs::is_regular_file(sourcePath, error)) return false;
  std::ifstream source(sourcePath, std::ios::binary);
  if (!source) return false;
  const fs::path staged = StagedScriptPath(title);
  fs::create_directory(staged.parent_path(), error);
  return WriteFileAtomically(staged, [&source](std::ostream& out) {
    char buffer[1 << 16];
    while (source.read(buffer, sizeof buffer) || source.gcount() > 0) {
      if (!out.write(buffer, source.gcount())) return false;
    }
    return !source.bad();
  });
}

}  // namespace marvolt
