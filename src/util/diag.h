// The one door for diagnostic text: every layer writes its lines here, and the
// front end decides where they go (standard output by default).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace marvolt {

// What a piece of diagnostic text is, so that a front end can filter without
// parsing the text itself.
enum class DiagKind : std::uint8_t {
  Info,     // ordinary progress and status lines
  Trace,    // the queue's write chatter ("flush()", the per-write lines)
  Comment,  // script comment and marker lines echoed by the player
  Error,    // lines that say why something failed
};

class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  // Text is UTF-8 and may hold a partial line; line ends are part of the text.
  void Write(DiagKind kind, std::string_view text) {
    if (text.empty()) return;
    Put(kind, text);
    atLineStart_ = text.back() == '\n';
  }
  // The last text written ended its line (or nothing was written yet), so
  // that a line that must stand on its own knows whether to start one.
  bool at_line_start() const { return atLineStart_; }

 protected:
  virtual void Put(DiagKind kind, std::string_view text) = 0;

 private:
  bool atLineStart_ = true;
};

// Writes everything to standard output, as it comes.
class StdoutSink final : public DiagnosticSink {
 protected:
  void Put(DiagKind kind, std::string_view text) override;
};

// Writes everything to a stream the caller owns.
class OstreamSink final : public DiagnosticSink {
 public:
  explicit OstreamSink(std::ostream& out) : out_(out) {}

 protected:
  void Put(DiagKind, std::string_view text) override {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

 private:
  std::ostream& out_;
};

// Drops everything; for benchmarks and callers that want silence.
class NullSink final : public DiagnosticSink {
 protected:
  void Put(DiagKind, std::string_view) override {}
};

// Keeps everything in memory; for tests.
class StringSink final : public DiagnosticSink {
 public:
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 protected:
  void Put(DiagKind kind, std::string_view text) override;

 private:
  std::string text_;
};

// printf-style formatting into a sink.
void Printf(DiagnosticSink& sink, DiagKind kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace marvolt
