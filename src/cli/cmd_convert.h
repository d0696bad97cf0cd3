// marvolt-cli convert IN.jed [-o OUT.svf]: JED fuse map in, programming
// script out.
#pragma once

namespace CLI {
class App;
}

namespace marvolt::cli {

// Adds the command. Its verdict leaves parse() as CLI::RuntimeError carrying
// the exit code when it is not 0.
void AddConvertCommand(CLI::App& app);

}  // namespace marvolt::cli
