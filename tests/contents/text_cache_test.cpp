// The extracted-text cache and the tag texts: bounded by bytes while they grow.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>

#include "base/text.h"
#include "contents/extract_text.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::TempDir;
using test::WriteFile;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Sets the access time and the modification time alike, so the age holds whichever of the two is
// looked at. A failed ASSERT_EQ here returns from this helper only; the calling test runs on.
void AgeBy(const std::string& path, int seconds) {
  struct timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

struct TTrimCase {
  const char* Name;
  uint64_t MaxBytes;
  bool TagTexts;
  // A bare file name, not a path; empty when the case spares no file.
  std::string Keep;
  // In name order, since the listing is sorted before the two are compared.
  std::vector<std::string> Left;
};

TEST(TextCache, TrimmingByBytesDropsTheLeastRecentlyUsedFirst) {
  // name, bytes, age in seconds
  const std::vector<std::tuple<std::string, size_t, int>> files = {
      {"old.txt", 4000, 400}, {"mid.temp.txt", 3000, 300}, {"new.txt", 2000, 200}, {"newest.temp.txt", 1000, 100}};
  // The four files total 10000 bytes, so a budget of exactly that removes nothing. At 6000,
  // dropping old.txt (4000) is just enough. With tag texts only, the .temp.txt files alone count:
  // 3000 + 1000 is over 1000, so mid.temp.txt goes, while old.txt stays though it is older.
  const std::vector<TTrimCase> cases = {
      {"under the budget", 10000, false, "", {"mid.temp.txt", "new.txt", "newest.temp.txt", "old.txt"}},
      {"oldest goes", 6000, false, "", {"mid.temp.txt", "new.txt", "newest.temp.txt"}},
      {"down to the newest", 1000, false, "", {"newest.temp.txt"}},
      {"the kept one stays", 0, false, "old.txt", {"old.txt"}},
      {"tag texts only", 1000, true, "", {"new.txt", "newest.temp.txt", "old.txt"}},
  };
  for (const TTrimCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    for (const auto& [name, size, age] : files) {
      WriteFile(dir / name, std::string(size, 'x'));
      AgeBy(dir / name, age);
    }
    // A folder must survive every budget, even 0.
    test::MakeDirs(dir / "sub");
    TrimFolderToBytes(dir.Path(), c.MaxBytes, c.TagTexts, c.Keep);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      if (e.is_regular_file()) left.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no particular order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.Left);
    EXPECT_TRUE(Exists(dir / "sub"));
  }
}

// An MP3 file with only an ID3v1 tag.
std::string Mp3WithTitle(const std::string& title) {
  std::string tag = "TAG" + title;
  // Pads the fields to 127 bytes; the byte added next makes the 128 of an ID3v1 tag. A title over
  // 30 bytes would run into the following field.
  tag.resize(3 + 30 + 30 + 30 + 4 + 30, '\0');
  tag += '\xFF';
  return std::string(1000, '\0') + tag;
}

TEST(TextCache, TagTextsDoNotPileUpInTheTemporaryFolder) {
  TempDir dir;
  TExtractOptions o;
  o.TempFolder = dir / "temp";
  o.CacheFolder = dir / "cache";
  o.TagTextsMaxBytes = 200;
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) {
    const std::string song = dir / ("song" + std::to_string(i) + ".mp3");
    WriteFile(song, Mp3WithTitle("title number " + std::to_string(i)));
    texts.push_back(ConvertToText(song, o));
    // Checked at once, because a later conversion may remove this text.
    ASSERT_TRUE(Exists(texts.back())) << i;
    EXPECT_NE(test::ReadFile(texts.back()).find("title number " + std::to_string(i)), std::string::npos);
  }
  // For a budget of 200 the bound below is 200 + 25 + 64 = 289 bytes.
  uint64_t bytes = 0;
  size_t count = 0;
  for (const auto& e : std::filesystem::directory_iterator(o.TempFolder)) {
    bytes += e.file_size();
    ++count;
  }
  // Bounded while converting: at most the budget plus the eighth that may be added before a trim,
  // and the newest text is always there.
  EXPECT_LE(bytes, o.TagTextsMaxBytes + o.TagTextsMaxBytes / 8 + 64);
  // Small texts could meet the byte bound with nothing removed; fewer than twelve files shows that
  // some went.
  EXPECT_LT(count, 12u);
  EXPECT_TRUE(Exists(texts.back()));
  EXPECT_FALSE(Exists(texts.front()));
}

}  // namespace
}  // namespace lodexa
