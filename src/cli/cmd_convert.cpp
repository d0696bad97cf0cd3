#include "cli/cmd_convert.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli/exit_codes.h"
#include "jed/fuse_map.h"
#include "jed/jed_reader.h"
#include "svfgen/device_catalogue.h"
#include "svfgen/script_writer.h"

namespace marvolt::cli {
namespace {

// Error lines go to standard error, each led by the file it is about; other
// lines go to standard output unless the script itself goes there.
class ConvertSink final : public DiagnosticSink {
 public:
  explicit ConvertSink(bool scriptOnStdout) : scriptOnStdout_(scriptOnStdout) {}

  void SetSubject(std::string subject) { subject_ = std::move(subject); }

  void Write(DiagKind kind, std::string_view text) override {
    if (kind != DiagKind::Error) {
      if (scriptOnStdout_) {
        std::fwrite(text.data(), 1, text.size(), stderr);
      } else {
        stdout_.Write(kind, text);
      }
      return;
    }
    for (const char c : text) {
      if (atLineStart_) std::fprintf(stderr, "%s: ", subject_.c_str());
      std::fputc(c, stderr);
      atLineStart_ = c == '\n';
    }
  }

  void Error(const std::string& line) { Write(DiagKind::Error, line + "\n"); }

 private:
  bool scriptOnStdout_;
  StdoutSink stdout_;
  std::string subject_;
  bool atLineStart_ = true;
};

// The file name without its extension: everything from the last '.' on is
// dropped, so a name whose only '.' is its first character gives nothing.
std::string TitleOf(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

struct ConvertOptions {
  std::string input;
  std::string output;
};

int RunConvert(const ConvertOptions& options) {
  const bool toStdout = options.output == "-";
  ConvertSink sink(toStdout);
  sink.SetSubject(options.input);

  std::string output = options.output;
  if (output.empty()) {
    const std::string title = TitleOf(options.input);
    if (title.empty()) {
      sink.Error("cannot name the script after this file; give one with -o");
      return kExitUsage;
    }
    output = title + ".svf";
  }

  auto map = std::make_unique<FuseMap>();
  if (!ReadJedFile(options.input, *map, sink)) return kExitBadInput;
  std::string reason;
  if (!IsProgrammable(*map, &reason)) {
    sink.Error(reason);
    return kExitBadInput;
  }

  if (toStdout) {
    if (!WriteProgrammingScript(std::cout, map->rows, map->fuses, map->deviceName)) {
      sink.SetSubject("standard output");
      sink.Error("cannot write the script");
      return kExitCantCreate;
    }
    return kExitOk;
  }
  sink.SetSubject(output);
  if (!WriteProgrammingScriptTo(output, map->rows, map->fuses, map->deviceName, sink)) return kExitCantCreate;
  Printf(sink, DiagKind::Info, "%s: %s script written\n", output.c_str(), map->deviceName.c_str());
  return kExitOk;
}

}  // namespace

void AddConvertCommand(CLI::App& app) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = app.add_subcommand("convert", "Write the SVF programming script of a JED fuse map");
  command->add_option("input", options->input, "JED file (IN.jed)")->required();
  command->add_option("-o,--output", options->output,
                      "Script file to write (default: <title>.svf here; - for standard output)");
  command->callback([options] {
    const int code = RunConvert(*options);
    if (code != kExitOk) throw CLI::RuntimeError(code);
  });
}

}  // namespace marvolt::cli
