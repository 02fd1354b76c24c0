/*
 * Covers an update check from the request address to the removal of the downloaded file.
 * TUpdateCheck does no transfer itself: its caller fetches the answer and hands each result to
 * AttemptFinished, which parses it, compares versions and settles the outcome or asks for another
 * attempt. Separate helpers name the download, show its progress and verify its checksum. A marker
 * file records the download's path, so that a later start can delete it. The feed setting is the
 * state shared between threads here, and a mutex guards it.
 */
#include "app/update_check.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/line_file.h"
#include "base/text.h"
#include "platform/checksum.h"
#include "platform/folders.h"

namespace lodexa {

namespace {

// The function-local static is created on first use, so the lock also works when called during
// start-up of other static objects.
std::mutex& FeedSettingLock() {
  static std::mutex m;
  return m;
}
std::string& FeedSetting() {
  static std::string url;
  return url;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first run of digits in `text` as a number; false when there is none or it overflows.
bool FirstNumber(std::string_view text, int64_t& out) {
  size_t i = 0;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  if (i == text.size()) return false;
  size_t j = i;
  while (j < text.size() && IsDigit(text[j])) ++j;
  // Only the first run is read: "12.5" gives 12.
  return TryParseInt64(text.substr(i, j - i), out);
}

bool IsSha256Hex(std::string_view text) {
  // A SHA-256 is 32 bytes, written as 64 hex digits.
  if (text.size() != 64) return false;
  for (char c : text)
    if (!IsDigit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F')) return false;
  return true;
}

// The first line of a section's value that is not blank, trimmed.
std::string FirstLine(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    std::string t = Trim(l);
    if (!t.empty()) return t;
  }
  return "";
}

// n / unit rounded half up, for sizes shown without decimals.
int64_t RoundedDiv(int64_t n, int64_t unit) { return (n + unit / 2) / unit; }

}  // namespace

void SetUpdateFeedUrlSetting(const std::string& url) {
  std::lock_guard<std::mutex> lock(FeedSettingLock());
  FeedSetting() = Trim(url);
}

// The environment variable takes precedence over the setting; one that holds only blanks counts as
// not set. The setting is returned as a copy made under the lock.
std::string UpdateFeedUrl() {
  if (const char* env = std::getenv(kUpdateFeedVariable)) {
    std::string url = Trim(env);
    if (!url.empty()) return url;
  }
  std::lock_guard<std::mutex> lock(FeedSettingLock());
  return FeedSetting();
}

std::string UpdateRequestUrl(const std::string& feedUrl, const std::string& versionText) {
  const std::string feed = Trim(feedUrl);
  if (feed.empty()) return "";
  // A feed that already has a query gets "&": "feed?x=1" with "1.2 build:7" becomes
  // "feed?x=1&build=1.2%20build:7". An empty feed gives "", which TUpdateCheck reads as not
  // configured.
  return feed + (Contains(feed, "?") ? "&" : "?") + "build=" + ReplaceAll(versionText, " ", "%20");
}

// "1.2.3 build:45" gives the numbers 1, 2, 3 and build 45. The build number is required, directly
// after the colon; the dotted numbers are optional.
bool ParseVersionText(std::string_view text, TVersionNumber& out) {
  out = TVersionNumber();
  const size_t at = text.find("build:");
  if (at == std::string_view::npos) return false;
  std::string_view build = text.substr(at + 6);
  size_t digits = 0;
  while (digits < build.size() && IsDigit(build[digits])) ++digits;
  if (digits == 0 || !TryParseInt64(build.substr(0, digits), out.Build)) {
    out.Build = -1;
    return false;
  }
  // The dotted numbers before "build:" ("1.2.3 "); a text without them ("debug ") has none.
  const std::string head = Trim(text.substr(0, at));
  for (const std::string& part : SplitX(head, ".")) {
    int64_t n = 0;
    // One part without a usable number discards those already read, so "1.x.3" has no dotted
    // numbers rather than a misleading 1.
    if (!FirstNumber(part, n)) {
      out.Numbers.clear();
      break;
    }
    out.Numbers.push_back(n);
  }
  return true;
}

int64_t BuildNumberOf(std::string_view versionText) {
  TVersionNumber v;
  return ParseVersionText(versionText, v) ? v.Build : -1;
}

int CompareVersions(const TVersionNumber& a, const TVersionNumber& b) {
  const size_t n = std::max(a.Numbers.size(), b.Numbers.size());
  for (size_t i = 0; i < n; ++i) {
    const int64_t x = i < a.Numbers.size() ? a.Numbers[i] : 0;
    const int64_t y = i < b.Numbers.size() ? b.Numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.Build != b.Build) return a.Build < b.Build ? -1 : 1;
  return 0;
}

// Gathers the lines under each "[name]" header first, then picks the known sections; header names
// match without regard to case, and unknown sections and text before the first header are ignored.
// The answer is accepted only if its version has a readable build number; the other sections may
// be missing.
bool ParseUpdateResponse(std::string_view body, TUpdateInfo& info) {
  info = TUpdateInfo();
  if (StartsWith(body, "\xEF\xBB\xBF")) body.remove_prefix(3);
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  for (const std::string& line : SplitLines(body)) {
    const std::string t = Trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      sections.emplace_back(LowerAscii(Trim(std::string_view(t).substr(1, t.size() - 2))),
                            std::vector<std::string>());
    } else if (!sections.empty()) {
      sections.back().second.push_back(line);
    }
  }
  for (const auto& [name, lines] : sections) {
    if (name == "latest version") {
      info.LatestVersion = FirstLine(lines);
    } else if (name == "size") {
      int64_t n = 0;
      // The thousands separators go first: "1,234,567 bytes" would otherwise be read as 1.
      if (FirstNumber(ReplaceAll(FirstLine(lines), ",", ""), n)) info.Size = n;
    } else if (name == "url") {
      info.Url = FirstLine(lines);
    } else if (name == "sha256") {
      const std::string sha = LowerAscii(FirstLine(lines));
      if (IsSha256Hex(sha)) info.Sha256 = sha;
    } else if (name == "release notes") {
      // Blank lines are cut at both ends only; those between paragraphs stay.
      size_t first = 0, last = lines.size();
      while (first < last && Trim(lines[first]).empty()) ++first;
      while (last > first && Trim(lines[last - 1]).empty()) --last;
      std::vector<std::string> kept;
      for (size_t i = first; i < last; ++i) kept.push_back(TrimRight(lines[i]));
      info.ReleaseNotes = Join(kept, "\n");
    }
  }
  return BuildNumberOf(info.LatestVersion) >= 0;
}

// From 1048576 bytes up the size is shown in MB, computed in whole hundredths: 1100000 bytes give
// 105, so the remainder 5 is padded to "05" for "1.05 MB". Below that, 1536 bytes round up to "2
// KB".
std::string UpdateSizeText(int64_t bytes) {
  if (bytes < 0) bytes = 0;
  if (bytes > 1048575) {
    const int64_t hundredths = RoundedDiv(bytes * 100, 1048576);
    std::string cents = std::to_string(hundredths % 100);
    if (cents.size() < 2) cents.insert(0, "0");
    return std::to_string(hundredths / 100) + "." + cents + " MB";
  }
  return std::to_string(RoundedDiv(bytes, 1024)) + " KB";
}

std::string UpdateVersionLine(const TUpdateInfo& info) {
  // A negative size means unknown and is left out of the line.
  if (info.Size < 0) return info.LatestVersion;
  return info.LatestVersion + ", " + UpdateSizeText(info.Size);
}

TUpdateCheck::TUpdateCheck(std::string feedUrl, std::string localVersion, int attempts)
    : localVersion_(std::move(localVersion)), maxAttempts_(attempts < 1 ? 1 : attempts) {
  // Uses the member, since the parameter has been moved from by now. Without a feed the check is
  // over before any attempt, and AttemptFinished then does nothing.
  requestUrl_ = UpdateRequestUrl(feedUrl, localVersion_);
  if (requestUrl_.empty()) outcome_ = TUpdateOutcome::NotConfigured;
}

// Returns true when the caller should try again. With three attempts, the first two failures
// return true and the third sets Failed. A transfer that worked but brought an unusable answer
// counts as a failure too.
bool TUpdateCheck::AttemptFinished(bool ok, const std::string& bodyOrError) {
  // Once an outcome is settled, a late result neither counts nor changes it.
  if (outcome_ != TUpdateOutcome::Checking) return false;
  ++attempts_;
  TUpdateInfo info;
  if (ok && ParseUpdateResponse(bodyOrError, info)) {
    TakeAnswer(info);
    return false;
  }
  lastError_ = "error: " + (ok ? std::string("the answer holds no latest version") : bodyOrError);
  if (attempts_ < maxAttempts_) return true;
  outcome_ = TUpdateOutcome::Failed;
  return false;
}

void TUpdateCheck::TakeAnswer(const TUpdateInfo& info) {
  info_ = info;
  TVersionNumber remote, local;
  // This parse cannot fail for an answer that ParseUpdateResponse accepted, as it has already
  // required a build number.
  ParseVersionText(info.LatestVersion, remote);
  ParseVersionText(localVersion_, local);
  const int order = CompareVersions(remote, local);
  outcome_ = order < 0 ? TUpdateOutcome::PreRelease : order == 0 ? TUpdateOutcome::Latest : TUpdateOutcome::Newer;
}

std::string TUpdateCheck::StatusText() const {
  switch (outcome_) {
    case TUpdateOutcome::Checking:
      return kUpdateChecking;
    case TUpdateOutcome::NotConfigured:
      return kUpdateNoFeed;
    case TUpdateOutcome::Failed:
      return UpdateErrorText(lastError_);
    case TUpdateOutcome::PreRelease:
      return kUpdatePreRelease;
    case TUpdateOutcome::Latest:
      return kUpdateLatest;
    case TUpdateOutcome::Newer:
      return kUpdateNewer;
  }
  return "";
}

std::string UpdateErrorText(const std::string& error) {
  return "Error while contacting server.\r\nDetais: " + error + "\r\nPlease check your internet connection.";
}

bool IsWebUrl(std::string_view url) {
  const std::string lower = LowerAscii(url.substr(0, 8));
  return (StartsWith(lower, "http://") && url.size() > 7) || (StartsWith(lower, "https://") && url.size() > 8);
}

std::string UpdateFileNameOf(std::string_view url) {
  // The query and fragment go first, because a "/" inside them would otherwise be taken for the
  // last one of the path.
  const size_t cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  // Only the path counts: "https://host" names no file.
  const size_t scheme = url.find("://");
  const size_t pathStart = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (pathStart == std::string_view::npos) return "";
  std::string name(url.substr(url.rfind('/') + 1));
  for (char& c : name) {
    const bool plain = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
                       c == '-' || c == '+' || c == '~';
    // Other bytes become "_", so "a%20b.deb" turns into "a_20b.deb".
    if (!plain) c = '_';
  }
  // Refuses an empty name as well as "." and "..", which would name a folder.
  if (name.find_first_not_of('.') == std::string::npos) return "";
  // Cuts to 50 bytes but keeps an extension of up to 10 bytes with its dot: a 60-byte name ending
  // in ".deb" keeps its first 46 bytes and the ".deb".
  if (name.size() > 50) {
    const size_t dot = name.rfind('.');
    const std::string ext = dot != std::string::npos && name.size() - dot <= 10 ? name.substr(dot) : "";
    name = name.substr(0, 50 - ext.size()) + ext;
  }
  return name;
}

bool IsPackageFileName(std::string_view name) {
  const std::string lower = LowerAscii(name);
  // The length test refuses a name that is nothing but the extension.
  return (EndsWith(lower, ".deb") || EndsWith(lower, ".rpm")) && lower.size() > 4;
}

std::string UpdateDownloadFolder() {
  const std::string folder = CacheFolder() + "/updates";
  // Mode 0700 gives access to the owner alone.
  ForceDirectories(folder, 0700);
  return folder;
}

std::string UpdateMarkerPath() { return InSettings("lodexa.delete_temp"); }

std::vector<std::string> CleanUpUpdateDownloadAtStart() {
  const std::string marker = UpdateMarkerPath();
  if (::access(marker.c_str(), F_OK) != 0) return {};
  // Names the same folder as UpdateDownloadFolder, but without creating it just to clean up.
  return CleanUpUpdateMarker(marker, CacheFolder() + "/updates");
}

std::string DownloadProgressText(int64_t received, int64_t expected) {
  return std::to_string(RoundedDiv(std::max<int64_t>(received, 0), 1024)) + " KB of " +
         std::to_string(RoundedDiv(std::max<int64_t>(expected, 0), 1024)) + " KB downloaded";
}

// The division rounds down, so 999 of 1000 is 99 and 100 appears only when everything has arrived.
// An unknown size stays at 0.
int DownloadPercent(int64_t received, int64_t expected) {
  if (expected <= 0 || received <= 0) return 0;
  if (received >= expected) return 100;
  return static_cast<int>(received * 100 / expected);
}

bool WriteUpdateMarker(const std::string& markerPath, const std::string& downloadPath) {
  // The path is the marker's only line; CleanUpUpdateMarker reads it back as the first.
  return SaveLinesToFile({downloadPath}, markerPath);
}

// Any result other than Ok also deletes the file, so callers must not use the path afterwards. The
// expected checksum is tested first, and without a well-formed one the file is not hashed at all.
TVerifyResult VerifyUpdateDownload(const std::string& path, const std::string& expectedSha256) {
  TVerifyResult result = TVerifyResult::Ok;
  std::string actual;
  const std::string expected = LowerAscii(Trim(expectedSha256));
  if (!IsSha256Hex(expected))
    result = TVerifyResult::NoChecksum;
  else if (!Sha256OfFile(path, actual))
    result = TVerifyResult::Unreadable;
  else if (actual != expected)
    result = TVerifyResult::Mismatch;
  if (result != TVerifyResult::Ok) ::unlink(path.c_str());
  return result;
}

// Deletes the file named by the marker and then the marker itself, which goes even when the file
// could not be deleted or was not accepted. There is thus one round of tries per marker, and a
// failure is reported in the messages.
std::vector<std::string> CleanUpUpdateMarker(const std::string& markerPath, const std::string& downloadFolder,
                                             TMarkerCleanupTiming timing) {
  std::vector<std::string> messages;
  std::vector<std::string> lines;
  if (::access(markerPath.c_str(), F_OK) != 0) return messages;
  const std::string path = LoadTextLines(markerPath, lines) && !lines.empty() ? lines.front() : "";
  const std::string folder = downloadFolder + "/";
  const std::string name = StartsWith(path, folder) ? path.substr(folder.size()) : "";
  // Only a file directly in the download folder is accepted: with the folder "/c/updates",
  // "/c/updates/a.deb" passes, while "/c/updates/../x" fails because the rest still holds a "/".
  const bool inside = !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
  if (inside) {
    // The steady clock keeps the limit right when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing.LimitMs);
    for (;;) {
      // A file that is already gone counts as deleted. The deadline is tested after the try, so
      // there is one try even with a limit of 0.
      if (::unlink(path.c_str()) == 0 || errno == ENOENT) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        messages.push_back("Could not delete file: " + path);
        break;
      }
      // Waiting at least 1 ms keeps a retry time of 0 or less from turning this into a busy loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timing.RetryMs, 1)));
    }
  }
  ::unlink(markerPath.c_str());
  return messages;
}

}  // namespace lodexa
