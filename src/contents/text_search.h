// Deciding whether a file contains a text: the reference matcher that walks the line readers, and
// the fast matcher used by the contents run, which reads large blocks and searches bytes but gives
// the same answer for every file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/regex.h"

namespace lodexa {

struct TContentsOptions {
  std::string Text;               // as typed (not trimmed); decoded as UTF-8, malformed bytes as U+FFFD
  const TRegex* Regex = nullptr;  // compiled with case folding unless CaseSensitive
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool SearchBinary = false;
};

enum class TFileCheck { NoMatch, Match, SkippedBinary };

// The longest run of letters, digits and "_" that every match of a regular expression must
// contain, lower-cased when `caseless`; empty when none can be read off with certainty (the
// expression has alternatives, groups or escapes beyond the common classes).
std::string RequiredLiteral(std::string_view pattern, bool caseless);

// One line of a text file.
class TLineMatcher {
 public:
  explicit TLineMatcher(const TContentsOptions& options);
  bool Matches(std::string_view line);

 private:
  const TContentsOptions& options_;
  std::string pattern_, patternLower_, wordNeedle_, wordNeedleLower_;
  std::string converted_, folded_;
};

bool SearchTextInFile_AnsiAndUnicode(const std::string& fileName, const TContentsOptions& options);
bool SearchTextInFile_Binary(const std::string& fileName, const TContentsOptions& options);
// The whole check of one candidate on the line readers: unreadable or empty files don't match,
// binary files are searched only with SearchBinary (else SkippedBinary).
TFileCheck CheckFileReference(const std::string& path, const TContentsOptions& options);

// The same answers as CheckFileReference, faster: large reads, the pattern turned into the file's
// encoding and searched as bytes, the line rules applied only where they can change the answer.
// One instance per thread.
class TContentMatcher {
 public:
  explicit TContentMatcher(const TContentsOptions& options);
  TFileCheck Check(const std::string& path);
  // The same for a file the caller has opened (read-only) and examined with fstat.
  TFileCheck CheckOpen(int fd, const std::string& path, int64_t size);
  // The same for an opened regular file whose size was seen a moment ago (`sizeSeen`, by the walk
  // that found it): the first read asks for one byte more, so a file of that size needs no fstat;
  // a file that grew is examined with fstat (and must still be a regular file). `size` receives
  // the size searched.
  TFileCheck CheckOpenSeen(int fd, const std::string& path, int64_t sizeSeen, int64_t& size);

 private:
  bool SearchPlain(int fd, int64_t size, const char* first, int64_t firstLen, int64_t start,
                   const std::string& needle, bool words, bool fold, bool nulAsSpace);
  bool SearchLines(int fd, int64_t size, bool utf8);

  // What SearchPlain derives from a needle and its rules, the same for every file: the per-byte
  // transform and the scan's anchor bytes.
  struct TPlainPlan {
    std::string Needle;
    bool Words = false, Fold = false, NulAsSpace = false;
    bool Impossible = false;       // a needle byte that no file byte becomes
    bool ScanTransformed = false;  // every needle byte has more than two originals
    bool Pair = false;             // two anchors, D bytes apart
    size_t Lo = 0, D = 0;
    char LoA = 0, LoB = 0, HiA = 0, HiB = 0;
    unsigned char Table[256] = {};
  };
  const TPlainPlan& PlanFor(const std::string& needle, bool words, bool fold, bool nulAsSpace);
  // The check once the first min(size, chunk) bytes are in buffer_ (`got` of them).
  TFileCheck CheckPrefix(int fd, const std::string& path, int64_t size, int64_t got);

  const TContentsOptions& options_;
  TLineMatcher line_;
  std::string text_;            // the pattern, decoded
  std::string ansiNeedle_;      // the pattern in Windows-1252 (empty: not representable)
  bool ansiRepresentable_ = false;
  bool hasLineBreak_ = false;   // a pattern holding CR or LF never matches a line
  bool wordsOk_ = true;         // whole words: only 0-9 A-Z a-z _ and space can ever match
  bool hasSpace_ = false;
  bool utf8NeedsLines_ = false;  // U+FFFD or U+FEFF in the pattern: compare decoded lines
  std::string requiredLiteral_;  // ASCII text every match of the expression contains (may be empty)
  std::string utf8Needle_;       // the pattern as a UTF-8 file holds it, folded without case
  std::vector<std::unique_ptr<TPlainPlan>> plans_;  // a handful per run
  std::unique_ptr<char[]> buffer_;  // the first read of every file
  std::string window_;
};

}  // namespace lodexa
