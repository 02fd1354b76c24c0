// Deciding whether a file contains a text: the reference matcher that walks the line readers, and
// the fast matcher used by the contents run, which reads large blocks and searches bytes but gives
// the same answer for every file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contents/binary_search.h"
#include "search/regex.h"

namespace lodexa {

struct TContentsOptions {
  std::string Text;               // as typed (not trimmed); decoded as UTF-8, malformed bytes as U+FFFD
  const TRegex* Regex = nullptr;  // compiled with case folding unless CaseSensitive
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool SearchBinary = false;
  // Looked at between blocks and lines: once set, a file's check ends at once (as no match).
  const std::atomic<bool>* Cancel = nullptr;
  bool Cancelled() const { return Cancel && Cancel->load(std::memory_order_relaxed); }
};

// How much of a file the fast matcher reads at a time. Every thread touches its read buffers'
// pages once; a fresh page costs far more than a read call, so they are kept small.
inline constexpr int64_t kMatcherRead = int64_t(256) << 10;

// Failed: the answer is not known (the expression engine gave up on a line, or the file could not
// be read); the matcher's Problem() tells why.
enum class TFileCheck { NoMatch, Match, SkippedBinary, Failed };

// The longest run of literal text that every match of a regular expression must contain (letters,
// digits, "_", punctuation that is no operator, and punctuation behind a backslash), lower-cased
// when `caseless`; empty when none can be read off with certainty (the expression has
// alternatives, groups or escapes beyond the common classes). With `wordsOnly`, letters, digits
// and "_" only (whole words make other characters separators).
std::string RequiredLiteral(std::string_view pattern, bool caseless, bool wordsOnly = false);

// One line of a text file. Without case every letter is folded (Unicode simple case folding);
// whole words count "_" and the letters and digits of every script as word characters.
class TLineMatcher {
 public:
  explicit TLineMatcher(const TContentsOptions& options);
  bool Matches(std::string_view line);
  // The engine's message for the first line it gave up on (a match limit); empty while none.
  // Once set the file's answer is unknown and its check ends.
  const std::string& Failure() const { return failure_; }
  void ResetFailure() { failure_.clear(); }

 private:
  std::string failure_;
  const TContentsOptions& options_;
  std::string pattern_, patternLower_, wordNeedle_, wordNeedleLower_;
  std::string converted_, folded_;
};

// `problem` (when given) receives why the answer is unknown: a message naming the file when the
// expression engine gave up on one of its lines; the search then ends with false.
bool SearchTextInFile_AnsiAndUnicode(const std::string& fileName, const TContentsOptions& options,
                                     std::string* problem = nullptr);
bool SearchTextInFile_Binary(const std::string& fileName, const TContentsOptions& options,
                             std::string* problem = nullptr);
// The message of an expression that gave up on a line of a file.
std::string RegexFailureMessage(const TContentsOptions& options, const std::string& engineError,
                                const std::string& fileName);
// The whole check of one candidate on the line readers: unreadable or empty files don't match,
// binary files are searched only with SearchBinary (else SkippedBinary).
TFileCheck CheckFileReference(const std::string& path, const TContentsOptions& options,
                              std::string* problem = nullptr);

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
  // For an open file whose size is not known: the first read tells it when the file is shorter
  // than that read, else fstat does. `size` gets the size (for a skipped binary file, the bytes
  // looked at).
  TFileCheck CheckOpenUnsized(int fd, const std::string& path, int64_t& size);
  // Why the last check gave Failed.
  const std::string& Problem() const { return problem_; }

 private:
  // How a file without a byte-order mark reads (as the line readers decide it).
  enum class TEncoding { Ascii, Utf8, Cp1252, Unreadable };
  // Per-byte transform of SearchPlain: ASCII letters folded only, or every Windows-1252
  // character folded and judged as a word character.
  enum class TTable { Ascii, Cp1252 };

  std::string problem_;
  bool SearchPlain(int fd, int64_t size, const char* first, int64_t firstLen, int64_t start,
                   const std::string& needle, bool words, bool fold, bool nulAsSpace,
                   TTable kind = TTable::Ascii);
  // UTF-8 text as the line rules read it (malformed bytes as U+FFFD, NUL as a space, every letter
  // folded when `fold`) searched for the (folded) needle; with `words` the characters around a hit
  // must not be word characters. The raw bytes are scanned for the forms of one needle character;
  // only the bytes around each are decoded.
  bool SearchFolded(int fd, int64_t size, const char* first, int64_t firstLen, int64_t start,
                    const std::string& needle, bool words, bool fold);
  // What SearchFolded derives from a needle and its rules, the same for every file: the needle's
  // characters, the anchor (the character whose raw forms are scanned for: every character that
  // reads as it), the byte sets the scan looks for at fixed distances from an anchor's first
  // byte, and how many raw bytes a match can take before its anchor and from it on.
  struct TFoldedPlan {
    std::string Needle;
    bool Words = false, Fold = false;
    bool Lines = false;           // no anchor to scan for (U+FFFD in the needle): the lines decide
    std::vector<char32_t> Chars;  // the needle, decoded
    size_t Anchor = 0;            // index into Chars
    size_t Before = 0, After = 0;
    int Probes = 0;               // 1 to 3
    size_t ProbeOffset[3] = {};
    int ProbeCount[3] = {};       // 1 to 4 bytes each
    unsigned char ProbeBytes[3][4] = {};
  };
  const TFoldedPlan& FoldedPlanFor(const std::string& needle, bool words, bool fold);
  // Where in s[0, count) the next anchor of the plan may start (count when none does).
  static size_t FindAnchor(const TFoldedPlan& plan, const unsigned char* s, size_t n, size_t count);
  std::vector<std::unique_ptr<TFoldedPlan>> foldedPlans_;  // one or two per run
  // `start`: where the text begins (after a byte-order mark).
  // `classifyGot` >= 0: the encoding of a file without a mark is not known yet; it is looked at
  // (Classify, with that many bytes of the file in buffer_) when a line beyond ASCII is read.
  // `firstLen` > 0: buffer_ holds the file's first bytes, served from there.
  bool SearchLines(int fd, int64_t size, bool utf8, int64_t start, const std::string& path,
                   int64_t classifyGot = -1, int64_t firstLen = 0);
  TEncoding Classify(int fd, int64_t size, int64_t got);

  // What SearchPlain derives from a needle and its rules, the same for every file: the per-byte
  // transform and the scan's anchor bytes.
  struct TPlainPlan {
    std::string Needle;
    bool Words = false, Fold = false, NulAsSpace = false;
    TTable Kind = TTable::Ascii;
    bool Impossible = false;       // a needle byte that no file byte becomes
    bool ScanTransformed = false;  // every needle byte has more than two originals
    bool Pair = false;             // two anchors, D bytes apart
    size_t Lo = 0, D = 0;
    char LoA = 0, LoB = 0, HiA = 0, HiB = 0;
    unsigned char Table[256] = {};
  };
  const TPlainPlan& PlanFor(const std::string& needle, bool words, bool fold, bool nulAsSpace, TTable kind);
  // The first place at or after `from` where the plan's needle (without word rules) is in the raw
  // bytes as its table sees them; npos when none.
  static size_t FindPlanned(const TPlainPlan& plan, const char* base, size_t wlen, size_t from);
  // The check once the first min(size, chunk) bytes are in buffer_ (`got` of them).
  TFileCheck CheckPrefix(int fd, const std::string& path, int64_t size, int64_t got);
  // CheckPrefix once the file is known to read like a short one (type: its kind by its first bytes).
  TFileCheck CheckText(int fd, const std::string& path, int64_t size, int64_t got, int type);
  // The first read of a file: `want` bytes (or fewer at its end) into buffer_; their count, -1 on
  // an error, or kSkippedBinary when a binary file that is not searched was seen to be one.
  int64_t ReadFirst(int fd, int64_t want);
  static constexpr int64_t kSkippedBinary = -2;
  static constexpr int64_t kProbe = 16 * 1024;

  const TContentsOptions& options_;
  TLineMatcher line_;
  std::string text_;            // the pattern, decoded
  bool textAscii_ = true;       // the pattern is ASCII: it reads alike in both encodings
  std::string asciiNeedle_;     // an ASCII pattern, A-Z folded without case
  // SearchPlain notes where the file holds the Kelvin sign or the long s (file offsets, rising),
  // or that it holds too many of them to note.
  bool trackKS_ = false, signsOverflow_ = false;
  std::vector<int64_t> signsAt_, signsScratch_;
  void NoteSigns(const char* s, size_t n, int64_t at);
  // Whether the text around the noted signs, read as UTF-8, holds the needle (folded).
  bool FoldedNearSigns(int fd, int64_t size, int64_t start, const std::string& needle);
  bool foldsOntoKS_ = false;    // without case, "k" or "s" in it: the Kelvin sign and long s match too
  std::string cpNeedle_;        // the pattern in Windows-1252, each byte as cpFold_ gives it
  bool cpRepresentable_ = false;
  unsigned char cpFold_[256] = {};  // each byte to the least byte of the same folded character
  bool hasLineBreak_ = false;   // a pattern holding CR or LF never matches a line
  bool wordsOk_ = true;         // whole words: only word characters and space can ever match
  bool hasSpace_ = false;
  bool utf8NeedsLines_ = false;  // U+FFFD or U+FEFF in the pattern: compare decoded lines
  std::string requiredLiteral_;  // ASCII text every match of the expression contains (may be empty)
  std::string utf8Needle_;       // the pattern as a UTF-8 file holds it, every letter folded without case
  std::vector<std::unique_ptr<TPlainPlan>> plans_;  // a handful per run
  std::unique_ptr<char[]> buffer_;  // the first read of every file
  std::unique_ptr<char[]> simBuf_;   // the line blocks' window on the file (made on first use)
  std::unique_ptr<char[]> readBuf_;  // the reads after the first (allocated once: a fresh buffer
                                     // per file costs more than reading it)
  std::unique_ptr<TBinaryTextSearch> binary_;  // a plain text in binary files, made at the first one
  std::string window_;
  // Without an expression: the byte forms (UTF-8 and Windows-1252) of every character that can
  // stand for one letter of the pattern beyond ASCII, in UTF-8 each joined with every form of the
  // character next to it when they are few; a file that holds none of them cannot match.
  std::vector<std::string> anchorForms_;
};

}  // namespace lodexa
