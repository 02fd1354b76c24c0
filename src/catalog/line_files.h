// Reading line files in every form the program meets: plain text (UTF-8 with or without a
// byte-order mark, UTF-16LE with its mark, else Windows-1252), a whole file compressed as one zlib
// stream, and the compressed container of catalog databases (a text header, the bytes 00 00 01,
// then a zlib stream). Lines end at CR LF, LF or CR; the result is UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/utf8.h"  // IsValidUtf8, used with the readers

namespace lodexa {

struct TLoadLinesResult {
  bool Ok = false;
  std::string Error;  // why not, for the user: which file, what went wrong
};

// Loads every line. A truncated or corrupt compressed body is an error (Ok false), never a
// silently shorter list.
TLoadLinesResult LoadLinesFromFile(const std::string& path, std::vector<std::string>& lines);

// The same, handing each line to `onLine` while decompressing instead of keeping them all;
// `onLine` returns false to stop early (Ok stays true).
TLoadLinesResult ForEachLineInFile(const std::string& path, const std::function<bool(std::string_view)>& onLine);

// ---- Additions (catalog engineer) ------------------------------------------------------------

// How a line file is stored.
enum class TLineFileKind {
  Text,            // plain text: UTF-8 (with or without BOM), UTF-16 LE with BOM, or Windows-1252
  ExtendedVolume,  // text header, 00 00 01, zlib stream; the lines are the stream's text only
  WholeZlib,       // the whole file is one zlib stream of UTF-8 text
};

// As above, and tells the container (when `kind` is given). The lines handed out are views into
// a buffer that is reused: copy what must outlive the call.
TLoadLinesResult ForEachLineInFile(const std::string& path, const std::function<bool(std::string_view)>& onLine,
                                   TLineFileKind* kind);

// The longest line accepted (bytes of UTF-8); a longer one makes the file damaged (an error naming
// the line), so a corrupt or hostile file cannot make the reader hold gigabytes in one line.
inline constexpr size_t kMaxLineBytes = size_t(64) << 20;

// How far a compressed body may inflate before the reader refuses it: Ratio times the compressed
// bytes, at least Floor, never more than Ceiling (by default half of the physical memory, at least
// 1 GB). Catalog text compresses about 5 to 35 times at level 1, a run of equal lines about 130
// times; a small file that would inflate to gigabytes is a damaged or hostile one. Process-wide;
// tests lower the values.
struct TInflateLimits {
  uint64_t Floor = uint64_t(256) << 20;
  uint64_t Ratio = 256;
  uint64_t Ceiling = uint64_t(1) << 30;
};
TInflateLimits& InflateLimits();
uint64_t InflateAllowance(uint64_t compressedBytes);

// The file offset of the separator's 01 byte, or 0 when the file is not an
// extended volume or its separator is missing (then `message`, when given, receives
// "uncompressed-compressed volume separator not found in " + path).
int64_t ExtendedVolume_HeaderSize(const std::string& path, std::string* message = nullptr);

// The header text of an extended volume (its lines joined with CR LF, the "[extended volume]" line
// dropped); empty when the file is none.
std::string ExtendedVolume_ReadHeader(const std::string& path);

// Writes an extended volume atomically (temporary file in the same folder, renamed over `path`
// only when complete): BOM, "[extended volume]", the header text (which ends with CR LF), CR LF,
// 00 00 01, then the zlib stream (level 1) of the UTF-8 BOM and the body lines, each ending CR LF.
bool SaveExtendedVolume(const std::vector<std::string>& bodyLines, const std::string& path,
                        const std::string& headerText, std::string* error = nullptr);

// Writes a line file in pieces; the file appears (renamed over `path`, flushed to disk first) only
// when Commit succeeds, so a full disk or a crash leaves the old file as it was.
class TLineFileWriter {
 public:
  TLineFileWriter();
  ~TLineFileWriter();
  TLineFileWriter(const TLineFileWriter&) = delete;
  TLineFileWriter& operator=(const TLineFileWriter&) = delete;

  // UTF-8 BOM, then the text.
  bool OpenPlain(const std::string& path);
  // BOM, "[extended volume]", the header text (ending with CR LF), CR LF, 00 00 01, then the zlib
  // stream (level 1) of the BOM and the text.
  bool OpenExtendedVolume(const std::string& path, std::string_view headerText);
  // Buffered; errors are reported by Commit.
  void Write(std::string_view text);
  void WriteLine(std::string_view line) {
    Write(line);
    Write("\r\n");
  }
  bool Commit();
  void Abort();
  const std::string& Error() const;

 private:
  struct TZ;
  TAtomicFileWriter file_;
  std::unique_ptr<TZ> z_;
  std::string pending_, error_;
  bool failed_ = false;
};

// ---- The field escape of ARCHITECTURE.md ("Data") ----------------------------------------------
// A text line format that cannot hold a byte b (the separator "|", CR, LF, other control bytes,
// bytes that are not part of valid UTF-8) writes it as the private-use code point U+F000+b, so the
// file stays valid UTF-8 and the line keeps its fields. Code points U+F000..U+F0FF already present
// are escaped byte by byte, which keeps the mapping one-to-one: every byte string round-trips.

// Appends the escaped form of `raw` to `out`. Escaped: every byte below 0x20, "|", every byte that
// is not part of a valid UTF-8 sequence, and the bytes of U+F000..U+F0FF.
void AppendEscapedField(std::string& out, std::string_view raw);
std::string EscapeField(std::string_view raw);
// Appends U+F000+b.
void AppendEscapedByte(std::string& out, unsigned char b);
// Appends the original bytes of an escaped field to `out` (U+F000+b becomes b; everything else is
// copied as it stands).
void AppendUnescapedField(std::string& out, std::string_view escaped);
std::string UnescapeField(std::string_view escaped);
// True when `raw` needs no escape (the common case; lets writers skip the copy).
bool FieldIsPlain(std::string_view raw);

}  // namespace lodexa
