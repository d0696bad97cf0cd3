/*
 * Makes text safe for a terminal and prints the engine's log. TerminalText escapes control bytes
 * and invalid UTF-8 as \xHH, holding back an incomplete tail between calls. TerminalStreambuf
 * passes every write through it to a target buffer and flushes the held bytes when it is
 * destroyed. ConsoleView prints only the finished CRLF lines of the log text it is handed, each
 * line once.
 */
#include "cli/console_view.h"

#include <filesystem>
#include <system_error>

#include "cli/support.h"
#include "util/file_identity.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

namespace {

// Writes a byte as four characters, high nibble first: 0x1b becomes "\x1b".
void Escaped(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xf];
}

// The length of the UTF-8 sequence `lead` begins, and the range its second
// byte must fall in (which rules out overlong forms and surrogates); 0 for
// a byte that begins none.
unsigned SequenceLength(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xbf;
  // C0 and C1 would only begin overlong two-byte forms, so two-byte leads start at C2.
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) {
    // E0 needs a second byte of A0 or more to rule out overlong forms; ED stops at 9F to exclude
    // surrogates.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
    return 3;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    // F0 needs 90 or more to rule out overlong forms; F4 stops at 8F to stay at or below U+10FFFF.
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
    return 4;
  }
  return 0;
}

}  // namespace

std::string TerminalText::Escape(std::string_view text) {
  // Bytes held from the previous call are placed in front of the new text.
  std::string in = std::move(held_);
  held_.clear();
  in.append(text);
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == '\r' && i + 1 == in.size()) {
      held_ = "\r";  // whether an LF follows is not known yet
      break;
    }
    // Reading in[i + 1] is in range because a CR at the very end was caught above; a CR followed
    // by anything but LF is escaped.
    if (c == '\n' || c == '\t' || (c == '\r' && in[i + 1] == '\n') || (c >= 0x20 && c < 0x7f)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    unsigned char low = 0, high = 0;
    const unsigned length = c >= 0x80 ? SequenceLength(c, low, high) : 0;
    std::size_t valid = length == 0 ? 0 : 1;
    // Counts matching continuation bytes: the second uses the lead's range and later ones use 80
    // to BF. For example, E0 80 stops at valid 1, because 80 is below A0.
    while (valid > 0 && valid < length && i + valid < in.size()) {
      const auto next = static_cast<unsigned char>(in[i + valid]);
      if (next < (valid == 1 ? low : 0x80) || next > (valid == 1 ? high : 0xbf)) break;
      ++valid;
    }
    // Only a valid prefix that the end of the input cuts off is held; a sequence broken earlier is
    // escaped.
    if (valid > 0 && valid < length && i + valid == in.size()) {
      held_.assign(in, i, std::string::npos);
      break;
    }
    // C1 controls (U+0080 to U+009F) are sequences of two bytes, C2 80 to C2 9F.
    const bool control = valid == 2 && length == 2 && c == 0xc2 && static_cast<unsigned char>(in[i + 1]) < 0xa0;
    // An invalid lead or broken sequence escapes a single byte, so the byte after it is examined
    // again as a new lead.
    if (length == 0 || valid < length || control) {
      const std::size_t bytes = control ? 2 : 1;
      for (std::size_t k = 0; k < bytes; ++k) Escaped(out, static_cast<unsigned char>(in[i + k]));
      i += bytes;
      continue;
    }
    out.append(in, i, length);
    i += length;
  }
  return out;
}

std::string TerminalText::Finish() {
  std::string out;
  // Whatever is still held is escaped, for example a final lone CR becomes "\x0d".
  for (const char c : held_) Escaped(out, static_cast<unsigned char>(c));
  held_.clear();
  return out;
}

// Flushes any held tail so it is not lost when the stream ends.
TerminalStreambuf::~TerminalStreambuf() { Put(text_.Finish()); }

bool TerminalStreambuf::Put(std::string_view text) {
  return target_->sputn(text.data(), static_cast<std::streamsize>(text.size())) ==
         static_cast<std::streamsize>(text.size());
}

TerminalStreambuf::int_type TerminalStreambuf::overflow(int_type c) {
  // An EOF passed in succeeds without writing anything.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return Put(text_.Escape(std::string_view(&byte, 1))) ? c : traits_type::eof();
}

std::streamsize TerminalStreambuf::xsputn(const char* s, std::streamsize n) {
  // All n bytes count as taken on success, even when some are only held for the next call.
  return Put(text_.Escape(std::string_view(s, static_cast<std::size_t>(n)))) ? n : 0;
}

int TerminalStreambuf::sync() { return target_->pubsync(); }

std::optional<ChosenFile> ConsoleView::ChooseFileToOpen() {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(file_, error);
  // If the absolute path cannot be made, the name as given is used.
  if (error) full = file_;
  return ChosenFile{full.string(), TitleOfPath(file_) + titleSuffix_};
}

void ConsoleView::SetLogText(const std::string& text) {
  // The log only ever grows, so what was printed stays a prefix of it.
  if (text.size() < printed_) printed_ = 0;
  // Printing stops at the last CRLF. With "a\r\nbc" and nothing printed yet, only "a\n" is
  // written, printed_ becomes 3, and "bc" waits for a later call.
  const std::size_t end = text.rfind("\r\n");
  if (end == std::string::npos || end + 2 <= printed_) return;
  if (beforePrint_) beforePrint_();
  std::size_t from = printed_;
  while (from < end + 2) {
    const std::size_t lineEnd = text.find("\r\n", from);
    out_.write(text.data() + from, static_cast<std::streamsize>(lineEnd - from));
    out_.put('\n');
    from = lineEnd + 2;
  }
  StillWriting(out_, signals_);
  printed_ = end + 2;
}

bool ConsoleView::WaitForHeldScript(const std::string& stagedPath) {
  if (beforePrint_) beforePrint_();
  err_ << Format(Tr("waiting for another run that uses %s\n"), stagedPath.c_str()) << std::flush;
  // Always goes on waiting after telling the user.
  return true;
}

}  // namespace marvolt::cli
