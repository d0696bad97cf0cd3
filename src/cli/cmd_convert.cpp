/*
 * Implements the convert subcommand, which turns a JED fuse map into an SVF or XSVF programming
 * script, or an SVF script into XSVF. AddConvertCommand binds the options into a shared
 * ConvertOptions that the callback keeps alive. The callback records whether --xsvf-repeat was
 * given, then runs RunConvert under Finish. RunConvert checks the usercode, the input, the
 * output's name and the option combinations, then builds a ConvertRequest. From there it calls
 * ConvertSvfToXsvf for an SVF input to XSVF, or ConvertJedFile otherwise. Messages about the input
 * pass through ConvertSink, which puts the file's name in front of each line.
 */
#include "cli/cmd_convert.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <sstream>

#include "control/convert.h"
#include "control/exit_codes.h"
#include "control/usercode.h"
#include "util/fd_stream.h"
#include "util/file_identity.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {
namespace {

// Error lines go to standard error, each led by the file it is about; other
// lines go to standard output unless the script itself goes there.
class ConvertSink final : public DiagnosticSink {
 public:
  ConvertSink(std::string subject, std::ostream& err) : subject_(std::move(subject)), err_(err) {}

 protected:
  void Put(DiagKind, std::string_view text) override {
    for (const char c : text) {
      // The subject is written before the first character and after each newline, so a message of
      // several lines, or one split over several Put calls, gets one prefix per line.
      if (atLineStart_) err_ << subject_ << ": ";
      err_.put(c);
      atLineStart_ = c == '\n';
    }
  }

 private:
  std::string subject_;
  std::ostream& err_;
  bool atLineStart_ = true;
};

// `extension` in lower case; the path's in any case.
bool EndsIn(const std::string& path, std::string_view extension) {
  if (path.size() < extension.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const char c = path[path.size() - extension.size() + i];
    // OR-ing 0x20 folds an ASCII upper-case letter to lower case, e.g. 'X' (0x58) becomes 'x'
    // (0x78); '.' already has that bit set, so ".XSVF" and ".xsvf" both match.
    if (static_cast<char>(c | 0x20) != extension[i]) return false;
  }
  return true;
}

bool EndsInSvf(const std::string& path) { return EndsIn(path, ".svf"); }

struct ConvertOptions {
  std::string input;
  std::string output;
  bool fast = false;
  bool noProtect = false;
  bool verify = false;
  std::string usercode;  // --usercode, when given
  std::string format;    // svf or xsvf; empty: from the output's extension
  bool comments = false;
  unsigned xsvfRepeat = 0;
  // Set in the callback from the option's count, because 0 is both the default and a valid value
  // of xsvfRepeat.
  bool xsvfRepeatGiven = false;
};

// The first option given that only a fuse map's script takes; null when none is.
const char* JedOnlyOption(const ConvertOptions& options) {
  // Checked in this order, so only the first one given is named: with --fast and --verify
  // together, --fast is reported.
  if (!options.usercode.empty()) return "--usercode";
  if (options.noProtect) return "--no-protect";
  if (options.fast) return "--fast";
  if (options.verify) return "--verify";
  return nullptr;
}

int RunConvert(const ConvertOptions& options, Context& context) {
  const bool fromStdin = options.input == "-";
  std::optional<std::uint32_t> usercode;
  if (!options.usercode.empty()) {
    // Parsed first, so a malformed value is refused as a usage error before the input is looked
    // at.
    const Result<std::uint32_t> parsed = ParseUsercode(options.usercode);
    if (!parsed) {
      context.err << "marvolt-cli convert: " << parsed.refusal().text << "\n";
      return kExitUsage;
    }
    usercode = *parsed;
  }
  ConvertSink sink(fromStdin ? Tr("standard input") : options.input, context.err);
  if (NotAFile(context, "convert", options.input)) return kExitBadInput;
  // Decided by the extension alone, before the file is opened.
  if (!fromStdin && EndsIn(options.input, ".xsvf")) {
    Printf(sink, DiagKind::Error,
           Tr("this is an XSVF file, not a JED file or SVF script: convert writes XSVF, it does not read it; to run "
              "it, use: marvolt-cli play %s\n"),
           options.input.c_str());
    return kExitBadInput;
  }
  std::string output = options.output;
  // /dev/stdout and the like are standard output: written as "-" is.
  if (!output.empty() && IsStandardOutput(output)) output = "-";
  // Standard input has no title to name a default output after, so -o is required.
  if (output.empty() && fromStdin) {
    context.err << "marvolt-cli convert: " << Tr("a fuse map from standard input needs -o OUT.svf (or -o -)\n");
    return kExitUsage;
  }
  if (output.empty()) {
    const std::string title = TitleOfPath(options.input);
    if (title.empty()) {
      Printf(sink, DiagKind::Error, Tr("cannot name the script after this file; give one with -o\n"));
      return kExitUsage;
    }
    // The default output is the input's title with .svf, or with .xsvf when --format xsvf was
    // given.
    output = title + (options.format == "xsvf" ? ".xsvf" : ".svf");
    // x.svf would become its own output; it is a script to play, not a fuse map.
    if (options.format != "xsvf" && EndsInSvf(options.input) && ::access(options.input.c_str(), R_OK) == 0) {
      Printf(sink, DiagKind::Error, Tr("this is an SVF script, not a JED file; to run it, use: marvolt-cli play %s\n"),
             options.input.c_str());
      return kExitBadInput;
    }
  }
  // Refuses an -o that names the input itself.
  if (IsOneOfTheInputs(context, "convert", "-o", output, {options.input})) return kExitUsage;
  // An explicit --format wins. Otherwise .xsvf in any case on the output picks XSVF and anything
  // else picks SVF, so -o - writes SVF unless --format xsvf is given.
  const bool xsvf = options.format.empty() ? EndsIn(output, ".xsvf") : options.format == "xsvf";
  // --comments and --xsvf-repeat only shape XSVF output, so they are refused for SVF rather than
  // ignored.
  if (!xsvf && (options.comments || options.xsvfRepeatGiven)) {
    context.err << "marvolt-cli convert: "
                << Format(Tr("%s goes with XSVF output (-o OUT.xsvf or --format xsvf); this writes SVF"),
                          options.comments ? "--comments" : "--xsvf-repeat")
                << "\n";
    return kExitUsage;
  }

  ConvertRequest request;
  request.input = fromStdin ? "/dev/stdin" : options.input;
  request.output = output;
  request.options.fast = options.fast;
  request.options.noProtect = options.noProtect;
  request.options.verify = options.verify;
  request.usercode = usercode;
  request.xsvf = xsvf;
  request.xsvfOptions.comments = options.comments;
  // The cast loses nothing, because the option is range-checked to 0..255 when it is parsed.
  request.xsvfOptions.repeat = static_cast<std::uint8_t>(options.xsvfRepeat);
  // A stream has no extension: a fuse map holds its STX, a script never does.
  if (xsvf && fromStdin) {
    // Only XSVF output needs the text in advance, to look for STX. The wakeable stream lets a
    // signal end the read, and a woken read returns before anything is written.
    WakeableInputStream in(STDIN_FILENO, context.signals.fd());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.woken()) return Interrupted(context, Tr(": nothing was written"));
    request.inputText = text.str();
  }
  // From standard input, an SVF script is text with no STX byte; from a file, the .svf extension
  // decides. For SVF output from standard input, inputText is never set, so svfInput is false and
  // the fuse-map path is taken.
  const bool svfInput =
      fromStdin ? request.inputText && request.inputText->find('\x02') == std::string::npos : EndsInSvf(options.input);
  if (xsvf && svfInput) {
    // These options only shape a script made from a fuse map, so with an existing script they are
    // refused rather than ignored.
    if (const char* option = JedOnlyOption(options)) {
      context.err << "marvolt-cli convert: "
                  << Format(Tr("%s goes with a .jed file: an SVF script is converted as it stands"), option) << "\n";
      return kExitUsage;
    }
    // Buffered context output is flushed before the raw descriptor is written, so the two cannot
    // come out of order.
    context.out.flush();
    WakeableOutputStream out(STDOUT_FILENO, context.signals.fd());
    const Outcome written = ConvertSvfToXsvf(request, out);
    if (!written) {
      const Refusal& refusal = written.refusal();
      // An output that cannot be created is reported under its name, or as standard output for -.
      if (refusal.kind == RefusalKind::CannotCreate) {
        context.err << (output == "-" ? std::string(Tr("standard output")) : output) << ": " << Tr("创建文件失败")
                    << ": " << refusal.text << "\n";
      } else {
        sink.Write(DiagKind::Error, refusal.text);
      }
      return ExitCodeOf(refusal);
    }
    // With -o -, standard output carries the XSVF itself, so no success line is written there.
    if (output != "-") context.out << Format(Tr("%s: XSVF file written\n"), output.c_str());
    return kExitOk;
  }
  // Standard input and output may keep the command waiting for ever (a
  // terminal, a stalled pipe); a signal must still end it.
  request.wakeFd = context.signals.fd();
  context.out.flush();
  WakeableOutputStream standardOutput(STDOUT_FILENO, context.signals.fd());
  const Result<ConvertedScript> result = ConvertJedFile(request, sink, standardOutput);
  // A failure while a stop is requested is reported as an interruption, whatever refusal came
  // back.
  if (!result && context.signals.StopRequested()) {
    return Interrupted(
        context, output == "-" ? Tr(": the script on standard output is incomplete") : Tr(": nothing was written"));
  }
  if (!result) {
    const Refusal& refusal = result.refusal();
    if (refusal.kind == RefusalKind::CannotCreate) {
      // The words the conversion has always used, then what the system said
      // (a closed pipe keeps the conversion's own words).
      const std::error_code& error = standardOutput.error();
      // Only for standard output does the stream's own error replace the refusal text, and never
      // for a broken pipe.
      const std::string reason =
          output == "-" && error && error != std::errc::broken_pipe ? error.message() : refusal.text;
      context.err << (output == "-" ? std::string(Tr("standard output")) : output) << ": " << Tr("创建文件失败") << ": "
                  << reason << "\n";
    } else if (!refusal.text.empty()) {
      sink.Write(DiagKind::Error, refusal.text);
    }
    return ExitCodeOf(refusal);
  }
  // A warning is written only when --usercode replaced a usercode the file already held.
  if (usercode && result->replacedUsercode) {
    context.err << "marvolt-cli convert: " << UsercodeReplacedText(*usercode, *result->replacedUsercode, options.input)
                << "\n";
  }
  // With -o -, the script occupies standard output, so the success line is left out.
  if (output != "-") {
    context.out << Format(xsvf ? Tr("%s: %s XSVF file written\n") : Tr("%s: %s script written\n"), output.c_str(),
                          result->deviceName.c_str());
  }
  return kExitOk;
}

}  // namespace

void AddConvertCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = app.add_subcommand(
      "convert", Tr("Write the SVF or XSVF programming script of a JED fuse map, or the XSVF of an SVF script"));
  command
      ->add_option("input", options->input,
                   Tr("JED file (IN.jed), or SVF script (IN.svf) for XSVF output; - for standard input"))
      ->required();
  command->add_option(
      "-o,--output", options->output,
      Tr("Script file to write, OUT.svf or OUT.xsvf (default: <title>.svf here; - for standard output)"));
  command->add_flag("--fast", options->fast,
                    Tr("FREQUENCY 1E6 HZ: every wait lasts the documented minimum instead of twice it"));
  command->add_flag("--no-protect", options->noProtect, Tr("Leave the device readable: no read-protect pass"));
  command->add_flag("--verify", options->verify, Tr("XC9500: read every byte back after programming"));
  NotEmpty(
      command->add_option("--usercode", options->usercode,
                          Tr("Set the device's 32-bit USERCODE to HEX (exactly 8 hex digits) in the script; a USERCODE "
                             "the file holds is replaced")));
  command
      ->add_option("--format", options->format,
                   Tr("svf or xsvf (default: from the output's extension; xsvf for .xsvf)"))
      ->check(CLI::IsMember({"svf", "xsvf"}));
  command->add_flag("--comments", options->comments, Tr("XSVF: keep the script's comment lines as XCOMMENT"));
  CLI::Option* repeat = command
                            ->add_option("--xsvf-repeat", options->xsvfRepeat,
                                         Tr("XSVF: retries a player makes of a failed check (XREPEAT, default 0)"))
                            ->check(CLI::Range(0, 255));
  command->callback([options, repeat, &context] {
    options->xsvfRepeatGiven = repeat->count() > 0;
    Finish([&] { return RunConvert(*options, context); });
  });
}

}  // namespace marvolt::cli
