// The staged script: the one file below "temp" in the working directory that
// a run plays, named after the opened file's title.
#pragma once

#include <string>

namespace marvolt {

// Removes the staged script of this title if it is a regular file; a refused
// or failed open must not leave an earlier design behind to be programmed.
void RemoveStagedScript(const std::string& title);

// Copies the file at `sourcePath` byte for byte to the staged script of this
// title, completely or not at all.
bool StageCopyOf(const std::string& sourcePath, const std::string& title);

}  // namespace marvolt
