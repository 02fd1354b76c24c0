// The update check without its transport: where the feed is, what it answers (sections
// "[latest version]", "[size]", "[url]", "[sha256]", "[release notes]"), how two versions
// compare, the steps of one check (attempts until an answer reads) and the texts the Live Update
// window shows; then the download: its file name in the cache folder, the progress text, the
// SHA-256 test that must pass before anything uses the file, and the marker file through which the
// next start removes it. The window fetches with its own network client and hands each attempt's
// outcome to TUpdateCheck.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

// Texts of the Live Update window.
inline constexpr const char* kUpdateWindowCaption = "Live Update";
inline constexpr const char* kUpdateWindowTitle = "LiveUpdate - Verrow Lodexa";
inline constexpr const char* kUpdateChecking = "Checking for Updates...";
inline constexpr const char* kUpdateNoFeed = "No update-url specified";
inline constexpr const char* kUpdatePreRelease = "You are using a special pre-release version";
inline constexpr const char* kUpdateLatest = "You already have the latest version";
inline constexpr const char* kUpdateNewer = "New version available";
inline constexpr const char* kUpdateDownloaded = "Update downloaded, click install to continue.";
inline constexpr const char* kUpdateCancelDownload = "Are you sure you want to cancel the current download?";
inline constexpr const char* kUpdateProblemsLink = "If you have problems downloading click here";
inline constexpr const char* kUpdateChecksumMismatch =
    "The downloaded file does not match the checksum given by the update server. It has been deleted.";
inline constexpr const char* kUpdateNoDownloadUrl = "The update server gives no address to download from.";
inline constexpr const char* kUpdateNoChecksum =
    "The update server gives no checksum for this download, so it cannot be verified.";

// The environment variable that names the feed (taken before the setting "UpdateFeedUrl").
inline constexpr const char* kUpdateFeedVariable = "LODEXA_UPDATE_FEED";

// The value of the setting "UpdateFeedUrl" (empty by default): the settings file sets it when it
// is read.
void SetUpdateFeedUrlSetting(const std::string& url);
// The feed address: $LODEXA_UPDATE_FEED when set and not blank, else the setting; trimmed. Empty
// means no check contacts anything.
std::string UpdateFeedUrl();

// The request of one check: the feed + "?" (or "&" when it already holds a "?") + "build=" + the
// version text with every space written as "%20".
std::string UpdateRequestUrl(const std::string& feedUrl, const std::string& versionText);

// A version text "x.y.z build:N" read as numbers. "debug build:0" has no dotted numbers.
struct TVersionNumber {
  std::vector<int64_t> Numbers;  // the dotted numbers before " build:"
  int64_t Build = -1;            // the integer after "build:"
};
// False when the text carries no "build:" followed by digits.
bool ParseVersionText(std::string_view text, TVersionNumber& out);
// The integer after "build:", -1 when there is none.
int64_t BuildNumberOf(std::string_view versionText);
// Orders by the dotted numbers (a missing one counts as 0), then by the build: <0, 0 or >0.
int CompareVersions(const TVersionNumber& a, const TVersionNumber& b);

// What the feed answers.
struct TUpdateInfo {
  std::string LatestVersion;  // "1.2.0 build:57"
  int64_t Size = -1;          // bytes; -1 when not given
  std::string Url;            // the package to download
  std::string Sha256;         // 64 lower-case hexadecimal digits; empty when not given or unreadable
  std::string ReleaseNotes;   // lines joined by "\n"
};
// Sections: a line "[name]" starts one, the lines up to the next header are its value. False when
// there is no "latest version" with a build number (a malformed answer).
bool ParseUpdateResponse(std::string_view body, TUpdateInfo& info);

// "12.35 MB" above 1,048,575 bytes, else "512 KB".
std::string UpdateSizeText(int64_t bytes);
// The "latest version:" line: version + ", " + size text (the version alone without a size).
std::string UpdateVersionLine(const TUpdateInfo& info);

enum class TUpdateOutcome { Checking, NotConfigured, Failed, PreRelease, Latest, Newer };

// One check: up to `attempts` requests until an answer reads; then the comparison with the
// running version.
class TUpdateCheck {
 public:
  TUpdateCheck(std::string feedUrl, std::string localVersion, int attempts = 4);
  // The request to send; empty when no feed is configured (the outcome is then NotConfigured).
  const std::string& RequestUrl() const { return requestUrl_; }
  // The outcome of one attempt: the answer's body, or (ok false) the transport's error message.
  // True when another attempt is to be made.
  bool AttemptFinished(bool ok, const std::string& bodyOrError);
  // An answer received some other way (the background check hands its answer to the window).
  void TakeAnswer(const TUpdateInfo& info);
  TUpdateOutcome Outcome() const { return outcome_; }
  const TUpdateInfo& Info() const { return info_; }
  int Attempts() const { return attempts_; }
  // The status text of the outcome: "Checking for Updates...", "No update-url specified", the
  // error text, or one of the three comparison texts.
  std::string StatusText() const;
  // The latest error: "error: " + the message of the last failed attempt.
  const std::string& LastError() const { return lastError_; }

 private:
  std::string requestUrl_, localVersion_, lastError_;
  int maxAttempts_ = 4, attempts_ = 0;
  TUpdateOutcome outcome_ = TUpdateOutcome::Checking;
  TUpdateInfo info_;
};

// "Error while contacting server.\r\nDetais: " + error + "\r\nPlease check your internet connection."
std::string UpdateErrorText(const std::string& error);

// Downloads.
// Only http:// and https:// addresses are fetched or opened.
bool IsWebUrl(std::string_view url);
// The file name of a download: the url's text after the last "/", without query or fragment,
// at most 50 characters (the extension kept); "" when nothing usable is left.
std::string UpdateFileNameOf(std::string_view url);
// Packages the desktop's package installer opens (".deb", ".rpm"); any other download is only
// shown in its folder.
bool IsPackageFileName(std::string_view name);
// The cache folder's "updates" folder (created on demand) and the marker file in the settings
// folder ("lodexa.delete_temp").
std::string UpdateDownloadFolder();
std::string UpdateMarkerPath();
// received + " KB of " + expected + " KB downloaded" (whole KB); the percentage 0..100 (0 while
// the expected size is unknown).
std::string DownloadProgressText(int64_t received, int64_t expected);
int DownloadPercent(int64_t received, int64_t expected);

// The marker names the download, so that the next start removes it.
bool WriteUpdateMarker(const std::string& markerPath, const std::string& downloadPath);
// What the program does at start: CleanUpUpdateMarker with the marker in the settings folder and
// the cache's "updates" folder.
std::vector<std::string> CleanUpUpdateDownloadAtStart();

enum class TVerifyResult { Ok, Mismatch, NoChecksum, Unreadable };
// Compares the file's SHA-256 with the expected digest (case does not matter); anything but Ok
// deletes the file.
TVerifyResult VerifyUpdateDownload(const std::string& path, const std::string& expectedSha256);

// At start: when the marker exists, the file it names is deleted (tried every `retryMs` for up to
// `limitMs`) and then the marker. Only a file directly inside `downloadFolder` is deleted: a marker
// naming anything else only loses its marker. Returns the messages for the user ("Could not delete
// file: " + path).
struct TMarkerCleanupTiming {
  int RetryMs = 200;
  int LimitMs = 4000;
};
std::vector<std::string> CleanUpUpdateMarker(const std::string& markerPath, const std::string& downloadFolder,
                                             TMarkerCleanupTiming timing = {});

}  // namespace lodexa
