/*
 * Checks the SHA-256 functions against known digests, hashing each vector once from memory and
 * once from a file holding the same bytes, and checks what a failed file read leaves in its
 * outputs.
 */
#include "platform/checksum.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace lodexa {
namespace {

// The published SHA-256 test vectors.
const struct {
  std::string Bytes;
  const char* Digest;
} kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    // Longer than the file reader's 64 KiB block.
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Checksum, BytesAndFilesGiveTheKnownDigests) {
  test::TempDir dir;
  for (const auto& v : kVectors) {
    EXPECT_EQ(Sha256Hex(v.Bytes), v.Digest) << v.Bytes.size();
    const std::string path = dir / "data.bin";
    test::WriteFile(path, v.Bytes);
    std::string hex;
    // Asserted so that a failed read ends the test here instead of comparing a digest that was
    // never written.
    ASSERT_TRUE(Sha256OfFile(path, hex)) << v.Bytes.size();
    EXPECT_EQ(hex, v.Digest) << v.Bytes.size();
  }
}

TEST(Checksum, UnreadableFileSaysWhy) {
  test::TempDir dir;
  // The preset text tells an untouched digest from a cleared one, which an empty start could not.
  std::string hex = "unchanged", error;
  EXPECT_FALSE(Sha256OfFile(dir / "missing", hex, &error));
  EXPECT_EQ(hex, "unchanged");
  EXPECT_FALSE(error.empty());
  // A folder opens but cannot be read.
  EXPECT_FALSE(Sha256OfFile(dir.Path(), hex, &error));
  EXPECT_EQ(hex, "unchanged");
}

}  // namespace
}  // namespace lodexa
