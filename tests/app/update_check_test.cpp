/*
 * Tests the update check from the request address, through the feed's answer, to the clean-up of a
 * downloaded package. ParseUpdateResponse turns a feed body into a TUpdateInfo, and TUpdateCheck
 * compares the version in it with the running one. An answer reaches the check through
 * AttemptFinished, whose result says whether another attempt is wanted, or ready parsed through
 * TakeAnswer. The tests pass in each answer by hand, so the outcomes depend on no server. The feed
 * address comes from process-wide state, an environment variable and a setting, which a fixture
 * puts back after each test.
 */
#include "app/update_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/checksum.h"
#include "test_util.h"

namespace lodexa {
namespace {

// access() follows links, so a link whose target is gone counts as missing here.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// One feed with the awkward forms the parser has to accept: CRLF line ends, a size with thousands
// separators and a unit, a second address, a padded upper-case digest, and notes with blank lines
// around them and a bracketed word inside a line.
const char* const kNewerFeed =
    "[latest version]\r\n"
    "1.2.0 build:57\r\n"
    "[size]\r\n"
    "12,345,678 bytes\r\n"
    "[url]\r\n"
    "https://downloads.example/lodexa_1.2.0_amd64.deb\r\n"
    "https://mirror.example/ignored.deb\r\n"
    "[sha256]\r\n"
    "  BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  \r\n"
    "[Release Notes]\r\n"
    "\r\n"
    "- faster catalogs\r\n"
    "- [beta] snapshots   \r\n"
    "\r\n";

// The version is joined with '?' when the feed has no query and with '&' when it has one. The
// space becomes %20 while the colon stays. A blank feed gives an empty address rather than one
// made of the query alone.
TEST(UpdateCheck, RequestUrlCarriesTheVersion) {
  const struct {
    const char* Feed;
    const char* Version;
    const char* Url;
  } cases[] = {
      {"http://updates.example/feed", "1.0.0 build:1", "http://updates.example/feed?build=1.0.0%20build:1"},
      {"https://u.example/CheckUpdates.aspx?app=verrow_lodexa", "1.0.0 build:1",
       "https://u.example/CheckUpdates.aspx?app=verrow_lodexa&build=1.0.0%20build:1"},
      {"  http://u.example/f \t", "debug build:0", "http://u.example/f?build=debug%20build:0"},
      {"", "1.0.0 build:1", ""},
      {"   ", "1.0.0 build:1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UpdateRequestUrl(c.Feed, c.Version), c.Url) << c.Feed;
}

// The build number is what makes a text readable: "debug build:0" passes without any dotted
// numbers, while "1.2.0" alone is refused. Text after the build number is ignored, so "1.2 build:7
// (beta)" gives {1, 2} and 7. Refused texts end with no numbers and build -1, which keeps them
// apart from a real build 0.
TEST(UpdateCheck, VersionTexts) {
  const struct {
    const char* Text;
    bool Reads;
    std::vector<int64_t> Numbers;
    int64_t Build;
  } cases[] = {
      {"1.0.0 build:1", true, {1, 0, 0}, 1},
      {"12.3.45 build:6789", true, {12, 3, 45}, 6789},
      {"debug build:0", true, {}, 0},
      {"1.2 build:7 (beta)", true, {1, 2}, 7},
      {"1.2.0", false, {}, -1},
      {"1.2.0 build:", false, {}, -1},
      {"1.2.0 build:x5", false, {}, -1},
      {"", false, {}, -1},
  };
  for (const auto& c : cases) {
    TVersionNumber v;
    EXPECT_EQ(ParseVersionText(c.Text, v), c.Reads) << c.Text;
    EXPECT_EQ(v.Numbers, c.Numbers) << c.Text;
    EXPECT_EQ(v.Build, c.Build) << c.Text;
    EXPECT_EQ(BuildNumberOf(c.Text), c.Build) << c.Text;
  }
}

// The dotted numbers decide first and the build number only breaks a tie. "1.1.0 build:1" beats
// "1.0.9 build:80" at the second number, before 1 and 80 are compared. "debug build:0" has no
// numbers, so it counts as 0.0.0 and sorts below 1.0.0.
TEST(UpdateCheck, VersionOrder) {
  const struct {
    const char* A;
    const char* B;
    int Order;
  } cases[] = {
      {"1.0.0 build:1", "1.0.0 build:1", 0},
      {"1.0.0 build:2", "1.0.0 build:1", 1},
      {"1.0.0 build:1", "1.0.0 build:10", -1},  // numbers, not texts
      {"1.1.0 build:1", "1.0.9 build:80", 1},   // a later version with its build count started again
      {"0.9.0 build:500", "1.0.0 build:1", -1},
      {"1.2 build:3", "1.2.0 build:3", 0},      // a missing number counts as 0
      {"debug build:0", "1.0.0 build:1", -1},
  };
  for (const auto& c : cases) {
    TVersionNumber a, b;
    ASSERT_TRUE(ParseVersionText(c.A, a));
    ASSERT_TRUE(ParseVersionText(c.B, b));
    EXPECT_EQ(CompareVersions(a, b), c.Order) << c.A << " vs " << c.B;
    // Swapping the operands must flip the sign, which catches a comparison that treats a shorter
    // number list differently on one side.
    EXPECT_EQ(CompareVersions(b, a), -c.Order) << c.B << " vs " << c.A;
  }
}

TEST(UpdateCheck, FeedSectionsAreRead) {
  TUpdateInfo info;
  // The UTF-8 byte order mark goes in front of the first header, which must still be recognised
  // behind it.
  ASSERT_TRUE(ParseUpdateResponse(std::string("\xEF\xBB\xBF") + kNewerFeed, info));
  EXPECT_EQ(info.LatestVersion, "1.2.0 build:57");
  // The separators and the unit are dropped, so "12,345,678 bytes" reads as 12345678.
  EXPECT_EQ(info.Size, 12345678);
  EXPECT_EQ(info.Url, "https://downloads.example/lodexa_1.2.0_amd64.deb");
  // The digest is trimmed and stored in lower case.
  EXPECT_EQ(info.Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Outer blank lines and trailing spaces go, and CRLF becomes LF. "[beta]" stands inside a line,
  // so it does not start a new section.
  EXPECT_EQ(info.ReleaseNotes, "- faster catalogs\n- [beta] snapshots");
  EXPECT_EQ(UpdateVersionLine(info), "1.2.0 build:57, 11.77 MB");

  // Optional sections may be missing or unreadable; the version alone is an answer.
  ASSERT_TRUE(ParseUpdateResponse("[latest version]\n2.0.0 build:3\n[sha256]\nnot-a-digest\n[size]\nbig\n", info));
  EXPECT_EQ(info.LatestVersion, "2.0.0 build:3");
  // The same info object is used for the second parse, so the size, digest and address of the
  // first answer must be cleared and not carried over.
  EXPECT_EQ(info.Size, -1);
  EXPECT_EQ(info.Sha256, "");
  EXPECT_EQ(info.Url, "");
  // With an unknown size the line holds the version alone, without a comma or a size text.
  EXPECT_EQ(UpdateVersionLine(info), "2.0.0 build:3");
}

// A server can deliver an error page as a successful response, so the body itself must prove it is
// a feed: a complete "[latest version]" header followed by a value with a build number.
TEST(UpdateCheck, MalformedAnswersAreRefused) {
  const char* const bodies[] = {
      "",
      "<html><body>Service unavailable</body></html>",
      "latest version\n1.2.0 build:57\n",         // no header
      "[latest version]\n\n[size]\n100\n",         // empty value
      "[latest version]\n1.2.0\n",                 // no build number
      "[url]\nhttps://x.example/a.deb\n",          // no version at all
      "[latest version\n1.2.0 build:57\n",         // broken header
  };
  for (const char* body : bodies) {
    TUpdateInfo info;
    EXPECT_FALSE(ParseUpdateResponse(body, info)) << body;
  }
}

// Sizes are rounded to the nearest unit, and the unit is chosen from the byte count before
// rounding. So 1048575 bytes shows as "1024 KB" and one byte more as "1.00 MB". 1053818 / 1048576
// is just below 1.005 and gives 1.00, while 1053820 is just above it and gives 1.01. There is no
// unit above MB.
TEST(UpdateCheck, SizeTexts) {
  const struct {
    int64_t Bytes;
    const char* Text;
  } cases[] = {{0, "0 KB"},           {1023, "1 KB"},          {1535, "1 KB"},
               {1048575, "1024 KB"},  {1048576, "1.00 MB"},    {1572864, "1.50 MB"},
               {12345678, "11.77 MB"}, {1053818, "1.00 MB"},  {1053820, "1.01 MB"},   {10737418240, "10240.00 MB"}};
  for (const auto& c : cases) EXPECT_EQ(UpdateSizeText(c.Bytes), c.Text) << c.Bytes;
}

// The three answers of a reachable feed, for the running version 1.0.0 build:5.
TEST(UpdateCheck, AnswerDecidesTheOutcome) {
  const struct {
    const char* Latest;
    TUpdateOutcome Outcome;
    const char* Status;
  } cases[] = {
      {"1.0.0 build:6", TUpdateOutcome::Newer, "New version available"},
      {"1.0.0 build:5", TUpdateOutcome::Latest, "You already have the latest version"},
      {"1.0.0 build:4", TUpdateOutcome::PreRelease, "You are using a special pre-release version"},
  };
  for (const auto& c : cases) {
    TUpdateCheck check("http://127.0.0.1:1/feed", "1.0.0 build:5");
    EXPECT_EQ(check.RequestUrl(), "http://127.0.0.1:1/feed?build=1.0.0%20build:5");
    EXPECT_EQ(check.Outcome(), TUpdateOutcome::Checking);
    EXPECT_EQ(check.StatusText(), "Checking for Updates...");
    // False means that no further attempt is wanted, not that this one failed.
    EXPECT_FALSE(check.AttemptFinished(true, std::string("[latest version]\n") + c.Latest + "\n"));
    EXPECT_EQ(check.Outcome(), c.Outcome) << c.Latest;
    EXPECT_EQ(check.StatusText(), c.Status) << c.Latest;
    EXPECT_EQ(check.Info().LatestVersion, c.Latest);
    EXPECT_EQ(check.Attempts(), 1);
    // A decided check takes no further attempts.
    EXPECT_FALSE(check.AttemptFinished(false, "late"));
    EXPECT_EQ(check.Outcome(), c.Outcome);
    EXPECT_EQ(check.Attempts(), 1);
  }
}

// An empty feed settles the outcome in the constructor, before any attempt. Even a valid newer
// answer passed in afterwards changes nothing.
TEST(UpdateCheck, NothingConfiguredContactsNothing) {
  TUpdateCheck check("", "1.0.0 build:5");
  EXPECT_EQ(check.RequestUrl(), "");
  EXPECT_EQ(check.Outcome(), TUpdateOutcome::NotConfigured);
  EXPECT_EQ(check.StatusText(), "No update-url specified");
  EXPECT_FALSE(check.AttemptFinished(true, kNewerFeed));
  EXPECT_EQ(check.Outcome(), TUpdateOutcome::NotConfigured);
}

// The default limit is four attempts. A delivered body that does not parse uses up an attempt just
// as a failed connection does.
TEST(UpdateCheck, FailedAttemptsAreRetriedThenReported) {
  // Three failures, then an answer: four attempts, the answer counts.
  TUpdateCheck recovering("http://h/feed", "1.0.0 build:5");
  EXPECT_TRUE(recovering.AttemptFinished(false, "Connection refused"));
  // The transfer succeeded here, but the HTML body is no feed, so another try is requested.
  EXPECT_TRUE(recovering.AttemptFinished(true, "<html>busy</html>"));
  EXPECT_TRUE(recovering.AttemptFinished(false, "Socket operation timed out"));
  EXPECT_FALSE(recovering.AttemptFinished(true, kNewerFeed));
  EXPECT_EQ(recovering.Outcome(), TUpdateOutcome::Newer);
  EXPECT_EQ(recovering.Attempts(), 4);

  // Four failures: the last error is reported.
  TUpdateCheck failing("http://h/feed", "1.0.0 build:5");
  EXPECT_TRUE(failing.AttemptFinished(false, "Host not found"));
  EXPECT_TRUE(failing.AttemptFinished(false, "Host not found"));
  EXPECT_TRUE(failing.AttemptFinished(true, "garbage"));
  // The fourth failure reaches the limit, so the result turns false and the outcome becomes
  // Failed.
  EXPECT_FALSE(failing.AttemptFinished(false, "Connection refused"));
  EXPECT_EQ(failing.Outcome(), TUpdateOutcome::Failed);
  // Only the last attempt's error is kept; "Host not found" and the unreadable body before it are
  // gone.
  EXPECT_EQ(failing.LastError(), "error: Connection refused");
  EXPECT_EQ(failing.StatusText(),
            "Error while contacting server.\r\nDetais: error: Connection refused\r\nPlease check your internet "
            "connection.");

  // Only malformed answers: the error says so.
  TUpdateCheck malformed("http://h/feed", "1.0.0 build:5", 2);
  // The third constructor argument lowers the limit to two. "soon" stands under the right header
  // but has no build number, so it counts as malformed.
  EXPECT_TRUE(malformed.AttemptFinished(true, "[latest version]\nsoon\n"));
  EXPECT_FALSE(malformed.AttemptFinished(true, "[latest version]\nsoon\n"));
  EXPECT_EQ(malformed.Outcome(), TUpdateOutcome::Failed);
  EXPECT_EQ(malformed.Attempts(), 2);
  EXPECT_EQ(malformed.LastError(), "error: the answer holds no latest version");
}

// An answer parsed elsewhere decides the outcome just as a fetched one does, but the attempt count
// stays 0.
TEST(UpdateCheck, AnswerHandedOver) {
  TUpdateInfo info;
  ASSERT_TRUE(ParseUpdateResponse(kNewerFeed, info));
  TUpdateCheck check("http://h/feed", "1.2.0 build:57");
  check.TakeAnswer(info);
  EXPECT_EQ(check.Outcome(), TUpdateOutcome::Latest);
  EXPECT_EQ(check.Attempts(), 0);
  EXPECT_EQ(check.Info().Url, info.Url);
}

// Restores LODEXA_UPDATE_FEED and the setting after each test.
class UpdateFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string before unsetenv, because the pointer from getenv may not
    // outlive a change of the environment.
    if (const char* v = std::getenv(kUpdateFeedVariable)) saved_ = v;
    unsetenv(kUpdateFeedVariable);
  }
  void TearDown() override {
    // A variable that was unset must be removed again, not set to an empty text, so that later
    // code finds it exactly as it was.
    if (saved_)
      setenv(kUpdateFeedVariable, saved_->c_str(), 1);
    else
      unsetenv(kUpdateFeedVariable);
    SetUpdateFeedUrlSetting("");
  }
  // Empty when the variable did not exist, which is different from a variable holding an empty
  // string.
  std::optional<std::string> saved_;
};

// The order is the environment variable, then the setting, then nothing. A blank variable does not
// switch the check off; it lets the setting through. The setting is trimmed before it is returned.
TEST_F(UpdateFeedTest, EnvironmentBeforeSettingEmptyByDefault) {
  EXPECT_EQ(UpdateFeedUrl(), "");
  SetUpdateFeedUrlSetting("  https://settings.example/feed  ");
  EXPECT_EQ(UpdateFeedUrl(), "https://settings.example/feed");
  setenv(kUpdateFeedVariable, "http://env.example/feed", 1);
  EXPECT_EQ(UpdateFeedUrl(), "http://env.example/feed");
  setenv(kUpdateFeedVariable, "   ", 1);  // blank: the setting counts
  EXPECT_EQ(UpdateFeedUrl(), "https://settings.example/feed");
  SetUpdateFeedUrlSetting("");
  EXPECT_EQ(UpdateFeedUrl(), "");
}

// The name is the last path segment without query and fragment, so the slash in "?token=abc/def"
// does not split it. Characters such as '%' and the space become '_', and an escape is not
// decoded: "a%20b c.deb" gives "a_20b_c.deb". An address without a usable name, or one ending in
// "..", gives an empty string.
TEST(UpdateDownload, FileNames) {
  const struct {
    const char* Url;
    const char* Name;
  } cases[] = {
      {"https://d.example/pool/lodexa_1.2.0_amd64.deb", "lodexa_1.2.0_amd64.deb"},
      {"https://d.example/get/lodexa.rpm?token=abc/def#frag", "lodexa.rpm"},
      {"http://d.example/a%20b c.deb", "a_20b_c.deb"},
      {"https://d.example", ""},
      {"https://d.example/", ""},
      {"https://d.example/files/..", ""},
      {"https://d.example/files/.deb", ".deb"},
  };
  for (const auto& c : cases) EXPECT_EQ(UpdateFileNameOf(c.Url), c.Name) << c.Url;
  // Long names keep their extension.
  const std::string longName = UpdateFileNameOf("https://d.example/" + std::string(60, 'x') + ".deb");
  // Names are cut to 50 characters in front of the extension: 46 times 'x' plus the 4 of ".deb".
  // Without an extension the first 50 characters stay.
  EXPECT_EQ(longName, std::string(46, 'x') + ".deb");
  EXPECT_EQ(UpdateFileNameOf("https://d.example/" + std::string(70, 'y')), std::string(50, 'y'));
}

TEST(UpdateDownload, WhatMayBeFetchedAndOpened) {
  const struct {
    const char* Text;
    bool Web;
    bool Package;
  } cases[] = {
      {"https://d.example/lodexa.deb", true, true},
      {"HTTP://d.example/lodexa.RPM", true, true},
      {"file:///tmp/lodexa.deb", false, true},
      {"ftp://d.example/lodexa.deb", false, true},
      {"https://d.example/lodexa.desktop", true, false},
      {"https://d.example/install.sh", true, false},
      {"https://d.example/lodexa.AppImage", true, false},
      {"https://", false, false},
      {".deb", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsWebUrl(c.Text), c.Web) << c.Text;
    EXPECT_EQ(IsPackageFileName(c.Text), c.Package) << c.Text;
  }
}

// Amounts are rounded to whole KB, so 3000 bytes shows as 3 KB. An unknown total of -1 reads as 0
// KB and keeps the percentage at 0. Receiving more than expected stops at 100 percent.
TEST(UpdateDownload, ProgressTexts) {
  const struct {
    int64_t Received, Expected;
    const char* Text;
    int Percent;
  } cases[] = {
      {0, 2048000, "0 KB of 2000 KB downloaded", 0},
      {1024000, 2048000, "1000 KB of 2000 KB downloaded", 50},
      {2048000, 2048000, "2000 KB of 2000 KB downloaded", 100},
      {3000, -1, "3 KB of 0 KB downloaded", 0},
      {5000, 4000, "5 KB of 4 KB downloaded", 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadProgressText(c.Received, c.Expected), c.Text);
    EXPECT_EQ(DownloadPercent(c.Received, c.Expected), c.Percent) << c.Received;
  }
}

TEST(UpdateDownload, ChecksumDecidesWhetherTheFileStays) {
  test::TempDir dir;
  const std::string good = Sha256Hex("package bytes");
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  const struct {
    std::string Expected;
    TVerifyResult Result;
  } cases[] = {
      {good, TVerifyResult::Ok},
      {upper, TVerifyResult::Ok},
      {Sha256Hex("other bytes"), TVerifyResult::Mismatch},
      {"", TVerifyResult::NoChecksum},
      {good.substr(1), TVerifyResult::NoChecksum},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "lodexa.deb";
    // Written anew for each case, because a result other than Ok deletes the file.
    test::WriteFile(path, "package bytes");
    EXPECT_EQ(VerifyUpdateDownload(path, c.Expected), c.Result) << c.Expected;
    EXPECT_EQ(Exists(path), c.Result == TVerifyResult::Ok) << c.Expected;
  }
  EXPECT_EQ(VerifyUpdateDownload(dir / "missing.deb", good), TVerifyResult::Unreadable);
}

// Keeps the marker in a settings folder apart from the download folder, so a test can tell the
// removal of the one from that of the other.
class UpdateMarkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_ / "cache/updates";
    test::MakeDirs(folder_);
    marker_ = dir_ / "settings/lodexa.delete_temp";
    test::MakeDirs(dir_ / "settings");
  }
  // Returns the messages about files that could not be deleted; an empty list means there is
  // nothing to report.
  std::vector<std::string> CleanUp() { return CleanUpUpdateMarker(marker_, folder_, {5, 50}); }
  test::TempDir dir_;
  std::string folder_, marker_;
};

TEST_F(UpdateMarkerTest, DownloadRemovedAtNextStart) {
  const std::string download = folder_ + "/lodexa_1.2.0_amd64.deb";
  test::WriteFile(download, "package");
  ASSERT_TRUE(WriteUpdateMarker(marker_, download));
  // The marker is a one-line text file: a UTF-8 byte order mark, the full path, and CRLF.
  EXPECT_EQ(test::ReadFile(marker_), "\xEF\xBB\xBF" + download + "\r\n");
  EXPECT_TRUE(CleanUp().empty());
  EXPECT_FALSE(Exists(download));
  EXPECT_FALSE(Exists(marker_));
  // Without a marker nothing happens.
  test::WriteFile(download, "package");
  EXPECT_TRUE(CleanUp().empty());
  EXPECT_TRUE(Exists(download));
}

// Only a file directly inside the download folder may be deleted. A subfolder, the folder itself
// and paths that climb out of it are all left alone, yet the marker goes each time, so a bad entry
// is not read again at the next start.
TEST_F(UpdateMarkerTest, MarkerNamingAnythingElseDeletesNothing) {
  const std::string outside = dir_ / "precious.txt";
  const std::string nested = folder_ + "/sub/file.deb";
  test::WriteFile(outside, "keep");
  test::WriteFile(nested, "keep");
  // The third path starts with the download folder but leads back to the outside file: "/../.."
  // climbs out of cache/updates. Comparing the beginning of the path would let it through.
  for (const std::string& named : {outside, nested, folder_ + "/../../precious.txt", folder_ + "/..", folder_}) {
    ASSERT_TRUE(WriteUpdateMarker(marker_, named));
    EXPECT_TRUE(CleanUp().empty()) << named;
    EXPECT_FALSE(Exists(marker_)) << named;
    EXPECT_TRUE(Exists(outside)) << named;
    EXPECT_TRUE(Exists(nested)) << named;
  }
}

TEST_F(UpdateMarkerTest, FileThatStaysIsReported) {
  // A non-empty folder of the download's name cannot be unlinked, whoever runs the test.
  const std::string stuck = folder_ + "/stuck.deb";
  test::WriteFile(stuck + "/inner", "x");
  ASSERT_TRUE(WriteUpdateMarker(marker_, stuck));
  EXPECT_EQ(CleanUp(), std::vector<std::string>{"Could not delete file: " + stuck});
  // The marker goes even though the file stayed, so the failure is reported once and not at every
  // start.
  EXPECT_FALSE(Exists(marker_));
  // A download already gone is no problem.
  ASSERT_TRUE(WriteUpdateMarker(marker_, folder_ + "/gone.deb"));
  EXPECT_TRUE(CleanUp().empty());
  EXPECT_FALSE(Exists(marker_));
}

}  // namespace
}  // namespace lodexa
