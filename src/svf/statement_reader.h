// Reads an SVF script as the language has it: a statement runs from its
// keyword to its ';', over as many lines as it takes, and a line may hold
// several; "!" and "//" start comments that run to the end of their line.
// Lines that hold nothing but a comment, and blank lines, come as items of
// their own, since a comment line is a checkpoint for the player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace marvolt {

class StatementReader {
 public:
  // The longest statement the player takes.
  static constexpr std::size_t kMaxStatementBytes = std::size_t{16} << 20;
  // Comment lines come in pieces of at most this many bytes.
  static constexpr std::size_t kCommentPiece = std::size_t{64} << 10;

  using Progress = std::function<void(std::uint64_t consumed, std::uint64_t total)>;

  struct Item {
    enum class Kind {
      CommentLine,   // a line that is a comment; `text` is (the first piece of) it, without its line end
      CommentMore,   // the next piece of a long comment line
      BlankLine,     // a line of white space only
      Statement,     // `text` from the keyword to the ';', comments left out
      TooLong,       // a statement longer than kMaxStatementBytes
      Unterminated,  // the script ended inside a statement
      ReadError,     // the stream could not be read
    };
    Kind kind = Kind::BlankLine;
    std::uint32_t line = 0;  // where the item starts
    std::string_view text;
    bool more = false;  // CommentLine/CommentMore: another piece follows
  };

  // `progress` may be empty; it is called after every item.
  StatementReader(std::istream& in, Progress progress);

  // The next item; false at the end of the script.
  bool Next(Item& item);

  // The line the last character read stands on.
  std::uint32_t line_number() const { return line_start_ && line_ > 1 ? line_ - 1 : line_; }
  std::uint64_t consumed() const { return consumed_; }
  std::uint64_t total() const { return total_; }

 private:
  int Peek();
  int Get();
  // Reads into the buffer from `at`; the number of characters read.
  std::streamsize Fill(std::size_t at);
  // "!" or "//" at the next character, nothing taken.
  bool AtCommentStart();
  bool ReadCommentPiece(Item& item);
  void SkipToLineEnd();
  void Report();
  // Ends a statement past the limit: the item that says so, with its start.
  bool TooLong(Item& item, std::uint32_t line);

  std::istream& in_;
  Progress progress_;
  std::vector<char> buffer_;
  std::size_t at_ = 0, end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  std::uint32_t line_ = 1;        // of the next character
  bool line_start_ = true;        // nothing but white space read on this line yet
  bool in_comment_line_ = false;  // a long comment line goes on
  std::uint64_t consumed_ = 0;
  std::uint64_t total_ = 0;
  std::string text_;
};

}  // namespace marvolt
