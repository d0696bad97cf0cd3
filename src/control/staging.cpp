#include "control/staging.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "svfgen/script_writer.h"
#include "util/atomic_file.h"

namespace marvolt {

namespace fs = std::filesystem;

void RemoveStagedScript(const std::string& title) {
  if (!NamesStagedScript(title)) return;
  RemoveIfRegularFile(StagedScriptPath(title));
}

bool StageCopyOf(const std::string& sourcePath, const std::string& title) {
  if (!NamesStagedScript(title)) return false;
  std::error_code error;
  if (!fs::is_regular_file(sourcePath, error)) return false;
  std::ifstream source(sourcePath, std::ios::binary);
  if (!source) return false;
  const fs::path staged = StagedScriptPath(title);
  fs::create_directory(staged.parent_path(), error);
  return ReplaceFileAtomically(staged, [&source](const FileChunkWriter& write) {
    char buffer[1 << 16];
    while (source.read(buffer, sizeof buffer) || source.gcount() > 0) {
      if (!write(std::string_view(buffer, static_cast<std::size_t>(source.gcount())))) return false;
    }
    return !source.bad();
  });
}

}  // namespace marvolt
