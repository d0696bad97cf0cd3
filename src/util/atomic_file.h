// Writing a file completely or not at all: a reader never finds half a file,
// and a write that fails leaves whatever was there before untouched.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>

#include "util/unique_fd.h"

namespace marvolt {

// Takes the next piece of the file; false when it could not be stored.
using FileChunkWriter = std::function<bool(std::string_view chunk)>;

// A file being written under a fresh name beside its target and renamed
// over the target by Commit. A file replaced keeps its permission bits; a
// new one gets 0644 less the umask. Only a regular file (or nothing) at the
// target is ever replaced. Dropped without Commit, the fresh file goes.
// A character device or a FIFO at the target (links followed: /dev/null, a
// terminal, a pipe) cannot be renamed over: it is written directly, and what
// was written before an Abort stays written.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  ~AtomicFile();

  // Starts the file; on failure error() says why and nothing exists.
  [[nodiscard]] bool Open(const std::filesystem::path& target);
  bool is_open() const { return fd_.valid(); }
  // False once any write failed; the error is kept.
  [[nodiscard]] bool Write(std::string_view bytes);
  // Renames the file into place. With `keep`, the descriptor of the written
  // file stays open in it (read and write), so that the caller goes on reading
  // exactly what was written whatever later happens to the name; a device
  // cannot be kept so.
  [[nodiscard]] bool Commit(UniqueFd* keep = nullptr);
  // Removes the fresh file; the target stays as it was.
  void Abort();

  const std::error_code& error() const { return error_; }
  const std::filesystem::path& target() const { return target_; }

 private:
  bool OpenDirect();

  std::filesystem::path target_;
  std::string temporary_;
  UniqueFd fd_;
  bool direct_ = false;  // writing into a device or FIFO itself
  std::error_code error_;
};

// An output stream into an AtomicFile, for files written piece by piece
// over a long time (a trace). Commit or Abort the file when done.
class AtomicFileStream final : public std::ostream {
 public:
  AtomicFileStream() : std::ostream(nullptr), buffer_(file_) { rdbuf(&buffer_); }
  [[nodiscard]] bool Open(const std::filesystem::path& target) { return file_.Open(target); }
  // Writes what is buffered and renames the file into place.
  [[nodiscard]] bool Commit();
  void Abort() { file_.Abort(); }
  const AtomicFile& file() const { return file_; }

 private:
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(AtomicFile& file) : file_(file) { setp(space_, space_ + sizeof space_); }
    int sync() override;

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    AtomicFile& file_;
    char space_[1 << 14];
  };
  AtomicFile file_;
  Buffer buffer_;
};

// The whole file from `produce`, which hands its bytes to the writer it is
// given and returns false when it could not make them all. On failure the
// target keeps its earlier contents and `error`, when given, says why (an
// empty error when `produce` itself gave up).
[[nodiscard]] bool ReplaceFileAtomically(const std::filesystem::path& target,
                                         const std::function<bool(const FileChunkWriter& write)>& produce,
                                         std::error_code* error = nullptr);

// Removes `path` if it is a regular file (a symbolic link is not followed).
void RemoveIfRegularFile(const std::filesystem::path& path);

// "cannot write PATH: REASON" for an output that could not be written.
std::string CannotWrite(const std::filesystem::path& path, const std::error_code& error);

}  // namespace marvolt
