#include "svf/statement_reader.h"

#include <algorithm>
#include <exception>

namespace marvolt {

namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 16;
constexpr int kEnd = -1;

bool IsSpaceInLine(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

StatementReader::StatementReader(std::istream& in, Progress progress)
    : in_(in), progress_(std::move(progress)), buffer_(kReadChunk + 1) {
  if (!in_.good()) {
    failed_ = in_.fail();
    eof_ = true;
    return;
  }
  // The size is known only for a stream that can seek.
  const std::istream::pos_type start = in_.tellg();
  if (start != std::istream::pos_type(-1) && in_.seekg(0, std::ios::end)) {
    const std::istream::pos_type end = in_.tellg();
    if (end != std::istream::pos_type(-1) && end >= start) total_ = static_cast<std::uint64_t>(end - start);
    in_.seekg(start);
  }
  in_.clear();
}

int StatementReader::Peek() {
  if (at_ == end_) {
    if (eof_) return kEnd;
    // Keep nothing: the caller has taken every character before this one.
    at_ = end_ = 0;
    const std::streamsize got = Fill(0);
    if (got <= 0) {
      eof_ = true;
      in_.setstate(std::ios::eofbit);
      return kEnd;
    }
    end_ = static_cast<std::size_t>(got);
  }
  return static_cast<unsigned char>(buffer_[at_]);
}

std::streamsize StatementReader::Fill(std::size_t at) {
  std::streambuf* source = in_.rdbuf();
  if (source == nullptr) return 0;
  const auto room = static_cast<std::streamsize>(kReadChunk - at);
  try {
    // What the stream has at hand first, so that a read error after it
    // loses nothing that was read.
    std::streamsize ready = source->in_avail();
    if (ready <= 0) {
      const int c = source->sbumpc();
      if (c == std::char_traits<char>::eof()) return 0;
      buffer_[at] = static_cast<char>(c);
      ready = source->in_avail();
      return 1 + (ready > 0 ? source->sgetn(buffer_.data() + at + 1, std::min(ready, room - 1)) : 0);
    }
    return source->sgetn(buffer_.data() + at, std::min(ready, room));
  } catch (const std::exception&) {
    // The stream buffer reports a read error by throwing.
    failed_ = true;
    return 0;
  }
}

int StatementReader::Get() {
  const int c = Peek();
  if (c == kEnd) return c;
  ++at_;
  ++consumed_;
  if (c == '\n') {
    ++line_;
    line_start_ = true;
  }
  return c;
}

bool StatementReader::AtCommentStart() {
  const int c = Peek();
  if (c == '!') return true;
  if (c != '/') return false;
  if (at_ + 1 < end_) return buffer_[at_ + 1] == '/';
  if (eof_) return false;
  // The second character lies beyond the buffer: keep the '/' in front and
  // read behind it.
  buffer_[0] = buffer_[at_];
  at_ = 0;
  const std::streamsize got = Fill(1);
  end_ = 1 + static_cast<std::size_t>(got > 0 ? got : 0);
  return end_ > 1 && buffer_[1] == '/';
}

bool StatementReader::Next(Item& item) {
  if (in_comment_line_) {
    item.kind = Item::Kind::CommentMore;
    return ReadCommentPiece(item);
  }
  text_.clear();
  for (;;) {
    if (failed_) {
      item.kind = Item::Kind::ReadError;
      item.line = line_;
      item.text = {};
      failed_ = false;
      eof_ = true;
      return true;
    }
    const std::uint32_t line = line_;
    const bool at_start = line_start_;
    // White space before anything else on the line; kept for a comment line,
    // which is echoed as it stands.
    int c = Peek();
    while (IsSpaceInLine(c)) {
      if (at_start) text_.push_back(static_cast<char>(c));
      Get();
      c = Peek();
    }
    if (c == kEnd) {
      if (failed_) continue;
      if (at_start && !text_.empty()) {
        item.kind = Item::Kind::BlankLine;
        item.line = line;
        item.text = {};
        Report();
        text_.clear();
        return true;
      }
      return false;
    }
    if (c == '\n') {
      Get();
      if (at_start) {
        item.kind = Item::Kind::BlankLine;
        item.line = line;
        item.text = {};
        Report();
        return true;
      }
      text_.clear();
      continue;
    }
    line_start_ = false;
    const bool comment = AtCommentStart();
    if (comment) {
      if (!at_start) {
        // After a statement on the same line: a remark, nothing more.
        SkipToLineEnd();
        text_.clear();
        continue;
      }
      item.kind = Item::Kind::CommentLine;
      item.line = line;
      return ReadCommentPiece(item);
    }
    // A statement: up to and including its ';'.
    text_.clear();
    for (;;) {
      // Plain characters go over in one piece, up to the next one that matters.
      if (at_ < end_) {
        std::size_t stop = at_;
        while (stop < end_) {
          const char d = buffer_[stop];
          if (d == ';' || d == '!' || d == '/' || d == '\n') break;
          ++stop;
        }
        text_.append(buffer_.data() + at_, stop - at_);
        consumed_ += stop - at_;
        at_ = stop;
        if (text_.size() > kMaxStatementBytes) return TooLong(item, line);
      }
      c = Peek();
      if (c == kEnd) {
        item.kind = failed_ ? Item::Kind::ReadError : Item::Kind::Unterminated;
        failed_ = false;
        item.line = line;
        item.text = text_;
        Report();
        return true;
      }
      if ((c == '!' || c == '/') && AtCommentStart()) {
        SkipToLineEnd();
        continue;
      }
      Get();
      text_.push_back(static_cast<char>(c));
      if (c == ';') break;
      if (text_.size() > kMaxStatementBytes) return TooLong(item, line);
    }
    // The ';' stands on the line the next item starts on.
    line_start_ = false;
    item.kind = Item::Kind::Statement;
    item.line = line;
    item.text = text_;
    Report();
    return true;
  }
}

bool StatementReader::ReadCommentPiece(Item& item) {
  // text_ may hold the line's leading white space already.
  if (item.kind == Item::Kind::CommentMore) text_.clear();
  bool ended = false;
  while (text_.size() < kCommentPiece) {
    const int c = Peek();
    if (c == kEnd) {
      ended = true;
      break;
    }
    Get();
    if (c == '\n') {
      ended = true;
      break;
    }
    text_.push_back(static_cast<char>(c));
  }
  if (ended) {
    if (!text_.empty() && text_.back() == '\r') text_.pop_back();
  } else if (Peek() == '\n' || Peek() == kEnd) {
    // The piece filled exactly to the line end.
    if (Peek() == '\n') Get();
    ended = true;
  }
  // Printed as a C string would be: the line stops at a NUL.
  if (const std::size_t nul = text_.find('\0'); nul != std::string::npos) {
    text_.resize(nul);
    if (!ended) {
      SkipToLineEnd();
      if (Peek() == '\n') Get();
      ended = true;
    }
  }
  in_comment_line_ = !ended;
  item.more = !ended;
  item.text = text_;
  Report();
  return true;
}

void StatementReader::SkipToLineEnd() {
  for (int c = Peek(); c != kEnd && c != '\n'; c = Peek()) Get();
}

void StatementReader::Report() {
  if (progress_) progress_(consumed_, total_);
}

bool StatementReader::TooLong(Item& item, std::uint32_t line) {
  item.kind = Item::Kind::TooLong;
  item.line = line;
  item.text = std::string_view(text_).substr(0, 80);
  Report();
  return true;
}

}  // namespace marvolt
