// SHA-256 against the standard test vectors (FIPS 180-4 examples and the
// NIST long messages), fed whole and in uneven pieces.
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace marvolt {
namespace {

TEST(Sha256Test, StandardVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    Sha256 whole;
    whole.Update(c.message);
    EXPECT_EQ(whole.FinalHex(), c.digest);
    // Pieces that straddle the 64-byte blocks and the padding boundary.
    Sha256 pieces;
    for (std::size_t at = 0, size = 1; at < c.message.size(); at += size, size = size % 97 + 13) {
      pieces.Update(std::string_view(c.message).substr(at, size));
    }
    EXPECT_EQ(pieces.FinalHex(), c.digest);
  }
}

TEST(Sha256Test, OfAFileAndOfNone) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("marvolt-sha-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << "abc";
  EXPECT_EQ(Sha256OfFile(path.string()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::filesystem::remove(path);
  EXPECT_EQ(Sha256OfFile(path.string()), std::nullopt);
}

}  // namespace
}  // namespace marvolt
