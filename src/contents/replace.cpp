#include "base/utf8.h"
#include "contents/replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "base/atomic_file.h"
#include "base/case_fold.h"
#include "base/text.h"
#include "contents/stream_lines.h"
#include "contents/text_lines.h"
#include "platform/cp1252.h"
#include "platform/local_time.h"
#include "search/regex.h"

namespace lodexa {

// ---------------------------------------------------------------- expressions

TLineRegex::TLineRegex(std::string_view pattern, bool caseless, bool literal) {
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (literal ? PCRE2_LITERAL : PCRE2_UNGREEDY);
  if (caseless) options |= PCRE2_CASELESS;
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &err, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buf[256];
    int n = pcre2_get_error_message(err, buf, sizeof buf);
    error_ = (n < 0 ? "error " + std::to_string(err)
                    : std::string(reinterpret_cast<const char*>(buf), size_t(n))) +
             " at offset " + std::to_string(offset);
    return;
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter serves when JIT is unavailable
  code_ = code;
  data_ = pcre2_match_data_create_from_pattern(code, nullptr);
  // The limits of the search's expressions: a catastrophic expression gives up on a line.
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(context, TRegex::kMatchLimit);
  pcre2_set_depth_limit(context, TRegex::kMatchLimit);
  pcre2_set_heap_limit(context, TRegex::kHeapLimitKiB);
  context_ = context;
}

TLineRegex::~TLineRegex() {
  pcre2_match_context_free(static_cast<pcre2_match_context*>(context_));
  pcre2_match_data_free(static_cast<pcre2_match_data*>(data_));
  pcre2_code_free(static_cast<pcre2_code*>(code_));
}

bool TLineRegex::FindAll(std::string_view text, std::vector<std::pair<size_t, size_t>>& out,
                         std::string* engineError) const {
  out.clear();
  if (!code_) return false;
  auto* code = static_cast<pcre2_code*>(code_);
  auto* md = static_cast<pcre2_match_data*>(data_);
  auto* context = static_cast<pcre2_match_context*>(context_);
  size_t start = 0;
  while (start <= text.size()) {
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, md, context);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      out.clear();
      if (engineError) {
        PCRE2_UCHAR buf[256];
        const int n = pcre2_get_error_message(rc, buf, sizeof buf);
        *engineError = n < 0 ? "error " + std::to_string(rc) : std::string(reinterpret_cast<const char*>(buf), size_t(n));
      }
      return false;
    }
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    size_t b = ov[0], e = ov[1];
    if (e < b) e = b;  // \K can report an end before the start
    out.emplace_back(b, e);
    if (e > start) {
      start = e;
      continue;
    }
    // An empty match: go on one character further.
    if (e >= text.size()) break;
    start = e + 1;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  }
  return true;
}

// ---------------------------------------------------------------- UTF-16 helpers

namespace {


inline char16_t LowerAscii16(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// The character whose units start at s[i] (a surrogate pair is one character) and its length.
char32_t CharOfUnits(std::u16string_view s, size_t i, size_t& n) {
  const char32_t c = s[i];
  n = 1;
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    n = 2;
    return 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  }
  return c;
}

// The character folded, when its folded form takes as many units (positions stay where they are).
char32_t FoldKeepingUnits(char32_t c) {
  const char32_t f = FoldCodePoint(c);
  return (f >= 0x10000) == (c >= 0x10000) ? f : c;
}

void AppendUnits(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    out.push_back(char16_t(c));
  }
}

// Whether the text ends with a word character.
bool EndsWithWordCharacter(std::u16string_view s) {
  if (s.empty()) return false;
  size_t i = s.size() - 1;
  if (i > 0 && s[i] >= 0xDC00 && s[i] <= 0xDFFF && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF) --i;
  size_t n;
  return IsWordCodePoint(CharOfUnits(s, i, n));
}

}  // namespace

std::u16string Utf8ToUnits(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c, len = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F, len = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F, len = 3;
    } else {
      cp = c & 0x07, len = 4;
    }
    for (size_t k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

std::string UnitsToUtf8(std::u16string_view u, bool* exact) {
  std::string out;
  out.reserve(u.size());
  for (size_t i = 0; i < u.size(); ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
      if (exact) *exact = false;
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

void WordSeparatorForm(std::u16string_view line, bool caseSensitive, std::u16string& out) {
  out.assign(1, u' ');
  for (size_t i = 0; i < line.size();) {
    size_t n;
    const char32_t c = CharOfUnits(line, i, n);
    if (!IsWordCodePoint(c))
      out.append(n, u' ');
    else
      AppendUnits(out, caseSensitive ? c : FoldKeepingUnits(c));
    i += n;
  }
  out.push_back(u' ');
}

std::u16string FoldUnits(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n;
    AppendUnits(out, FoldKeepingUnits(CharOfUnits(s, i, n)));
    i += n;
  }
  return out;
}

std::u16string FoldAsciiUnits(std::u16string s) {
  for (char16_t& c : s) c = LowerAscii16(c);
  return s;
}

size_t FindWholeWord(std::u16string_view form, std::u16string_view needle, size_t base,
                     bool separatorBefore) {
  // form[k + 1] stands for unit k of the line. The rest of the line has its own leading space, so
  // a word may start right at `base`; further on the form of the whole line serves.
  if (separatorBefore && form.substr(base + 1).substr(0, needle.size() - 1) == needle.substr(1)) return base;
  return form.find(needle, base + 1);
}

// ---------------------------------------------------------------- one line

TLineReplacer::TLineReplacer(const TReplaceRequest& request) : request_(request) {
  text_ = DecodeUtf8Lossy(request.Text);
  replacement_ = DecodeUtf8Lossy(request.Replacement);
  if (request.RegularExpression) {
    regex_ = std::make_unique<TLineRegex>(text_, !request.CaseSensitive);
  } else if (request.WholeWords) {
    text16_ = Utf8ToUnits(text_);
    replacement16_ = Utf8ToUnits(replacement_);
    wordNeedle_ = u" " + (request.CaseSensitive ? text16_ : FoldUnits(text16_)) + u" ";
  } else if (!request.CaseSensitive) {
    // Any letter case, for every letter (not only A-Z).
    regex_ = std::make_unique<TLineRegex>(text_, true, /*literal=*/true);
  }
}

TLineReplacer::~TLineReplacer() = default;

bool TLineReplacer::Valid() const { return !regex_ || regex_->Valid(); }

const std::string& TLineReplacer::Error() const {
  static const std::string kNone;
  return regex_ ? regex_->Error() : kNone;
}

bool TLineReplacer::Change(std::string_view line, std::string& out) const {
  if (text_.empty()) return false;
  if (!request_.RegularExpression && request_.WholeWords) return ChangeWholeWords(line, out);
  std::vector<std::pair<size_t, size_t>> matches;
  if (regex_) {
    if (!regex_->FindAll(line, matches, &engineError_)) return false;
    if (matches.empty()) return false;
  } else {
    for (size_t p = line.find(text_); p != std::string_view::npos; p = line.find(text_, p + text_.size()))
      matches.emplace_back(p, p + text_.size());
    if (matches.empty()) return false;
  }
  out.clear();
  size_t last = 0;
  for (const auto& [b, e] : matches) {
    out.append(line.substr(last, b - last));
    out.append(replacement_);
    last = e;
  }
  out.append(line.substr(last));
  return out != line;
}

// The word is sought in the separator form of the changed line, from where the last inserted
// replacement ends, so the inserted text is never searched again. Past that point the changed
// line is the old one, so the old line's form serves, with the replacement's last character
// standing before it.
bool TLineReplacer::ChangeWholeWords(std::string_view line, std::string& out) const {
  std::u16string l = Utf8ToUnits(line);
  std::u16string form, changed;
  WordSeparatorForm(l, request_.CaseSensitive, form);
  size_t copied = 0;
  bool separatorBefore = true;
  bool any = false;
  for (;;) {
    size_t f = FindWholeWord(form, wordNeedle_, copied, separatorBefore);
    if (f == std::u16string::npos) break;
    changed.append(l, copied, f - copied);
    changed.append(replacement16_);
    copied = f + text16_.size();
    separatorBefore = !EndsWithWordCharacter(changed);
    any = true;
  }
  if (!any) return false;
  changed.append(l, copied, std::u16string::npos);
  out = UnitsToUtf8(changed);
  return out != line;
}

// ---------------------------------------------------------------- files

std::string FormatThousands(int64_t value) {
  std::string digits = std::to_string(value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value));
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return value < 0 ? "-" + out : out;
}

void ApplyReplaceTemplate(const TReplaceTemplate& t, std::string& contentsText, std::string& replacement) {
  const std::string v = ReplaceAll(t.Value, "%1^", t.SubValue);
  contentsText = ReplaceAll(t.Find, "%1", v);
  replacement = ReplaceAll(t.Replace, "%1", v);
}

std::string BackupFileName(const std::string& fileName, TDateTime now) {
  TDateTimeParts p = DecodeDateTime(now);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d_%03d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second, p.Millisecond);
  std::string name = fileName;
  // The last part of the path must stay within NAME_MAX with the stamp and ".bak" added.
  constexpr size_t kNameMax = 255;
  const size_t added = 1 + std::strlen(stamp) + 4;  // "_" + stamp + ".bak"
  const size_t slash = name.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (name.size() - start + added > kNameMax) {
    size_t cut = start + (kNameMax - added);
    // Not inside a UTF-8 sequence: back over continuation bytes to the start of the character.
    size_t at = cut;
    while (at > start && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) --at;
    if (at > start) cut = at;
    name.resize(cut);
  }
  if (name.empty() || name.back() != '_') name.push_back('_');
  return name + stamp + ".bak";
}

namespace {

enum class TTextKind { Ansi, Utf8, Utf16 };

constexpr size_t kChunk = 1 << 20;

std::string ErrorText(int err) { return std::strerror(err); }

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool PreadAll(int fd, char* buf, size_t count, int64_t offset, size_t& got) {
  got = 0;
  while (got < count) {
    ssize_t n = pread(fd, buf + got, count - got, offset + int64_t(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

// The raw lines of an open file from an offset: bytes between line breaks (CR, LF or CR LF; in
// UTF-16 the units 000D and 000A), without the breaks. A break at the very end adds no line.
// NUL is an ordinary character here: nothing of the file is dropped.
class TRawLines {
 public:
  // Reads up to `end` (the size the file had when it was opened): bytes added later are not
  // followed (the final check finds such a file changed).
  TRawLines(int fd, int64_t offset, int unit, int64_t end)
      : fd_(fd), offset_(offset), unit_(size_t(unit)), end_(end) {}

  // False at the end or on a read error (Error() then holds its errno).
  bool Next(std::string& line) {
    for (;;) {
      size_t i = FindBreak();
      if (i != std::string::npos) {
        bool cr = IsUnit(i, '\r');
        if (cr && i + unit_ >= buf_.size() && !eof_) {  // the LF of a CR LF may follow in the next read
          if (!Fill()) return false;
          continue;
        }
        line.assign(buf_, pos_, i - pos_);
        pos_ = i + unit_;
        if (cr && pos_ + unit_ <= buf_.size() && IsUnit(pos_, '\n')) pos_ += unit_;
        return true;
      }
      if (eof_) {
        if (pos_ >= buf_.size()) return false;
        line.assign(buf_, pos_, std::string::npos);
        pos_ = buf_.size();
        return true;
      }
      if (!Fill()) return false;
    }
  }
  int Error() const { return error_; }

 private:
  bool IsUnit(size_t i, char c) const { return buf_[i] == c && (unit_ == 1 || buf_[i + 1] == 0); }

  size_t FindBreak() {
    for (size_t i = scan_ < pos_ ? pos_ : scan_; i + unit_ <= buf_.size(); i += unit_) {
      char c = buf_[i];
      if ((c == '\r' || c == '\n') && (unit_ == 1 || buf_[i + 1] == 0)) return i;
    }
    // Resume after what was already scanned (units whole).
    scan_ = pos_ + (buf_.size() - pos_) / unit_ * unit_;
    return std::string::npos;
  }

  bool Fill() {
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      scan_ = scan_ >= pos_ ? scan_ - pos_ : 0;
      pos_ = 0;
    }
    size_t old = buf_.size();
    const size_t want = size_t(std::max<int64_t>(0, std::min<int64_t>(int64_t(kChunk), end_ - offset_)));
    buf_.resize(old + want);
    size_t got = 0;
    if (!PreadAll(fd_, buf_.data() + old, want, offset_, got)) {
      error_ = errno ? errno : EIO;
      buf_.resize(old);
      return false;
    }
    buf_.resize(old + got);
    offset_ += int64_t(got);
    if (got < want || offset_ >= end_) eof_ = true;
    return true;
  }

  int fd_;
  int64_t offset_;
  size_t unit_;
  int64_t end_;
  std::string buf_;
  size_t pos_ = 0, scan_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

struct TFileText {
  TTextKind Kind = TTextKind::Ansi;
  bool Mark = false;  // UTF-8 that starts with its byte-order mark
  int64_t Start = 0;  // after the byte-order mark
};

// The text of a raw line (UTF-8); *exact is cleared when it cannot give the same bytes back.
std::string DecodeLine(const std::string& raw, TTextKind kind, bool& exact) {
  exact = true;
  switch (kind) {
    case TTextKind::Ansi:
      return Cp1252ToUtf8(raw);
    case TTextKind::Utf8:
      if (IsValidUtf8(raw)) return raw;
      exact = false;
      return DecodeUtf8Lossy(raw);
    case TTextKind::Utf16: {
      if (raw.size() % 2 != 0) exact = false;
      std::u16string units(raw.size() / 2, u'\0');
      for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(uint8_t(raw[2 * i]) | (uint8_t(raw[2 * i + 1]) << 8));
      return UnitsToUtf8(units, &exact);
    }
  }
  return raw;
}

// A changed line in the file's encoding; false when the encoding cannot hold it.
bool EncodeLine(const std::string& text, TTextKind kind, std::string& out) {
  switch (kind) {
    case TTextKind::Ansi:
      return Utf8ToCp1252(text, out);
    case TTextKind::Utf8:
      out = text;
      return true;
    case TTextKind::Utf16: {
      std::u16string units = Utf8ToUnits(text);
      out.resize(units.size() * 2);
      for (size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = char(units[i] & 0xFF);
        out[2 * i + 1] = char(units[i] >> 8);
      }
      return true;
    }
  }
  return false;
}

// Text without a mark is UTF-8 when all its bytes are well-formed UTF-8 (plain ASCII too, so a
// new character goes in as UTF-8); else it is Windows-1252.
bool IsUtf8Text(int fd) {
  TUtf8Scan scan;
  std::string buf(kChunk, '\0');
  int64_t offset = 0;
  for (;;) {
    size_t got = 0;
    if (!PreadAll(fd, buf.data(), buf.size(), offset, got)) return false;
    if (got == 0) break;
    scan.Feed(std::string_view(buf.data(), got));
    if (scan.Failed()) return false;
    offset += int64_t(got);
  }
  return scan.Valid();
}

enum class TPassResult { Ok, ReadError, CannotEncode, EmitFailed, Cancelled, EngineFailed };

// One pass over the file's lines (up to `end`): each line changed and handed on in the file's
// encoding (the original bytes when it did not change). Counts the changed lines; `readError`
// gets the errno of a failed read. `cancel` is asked every few lines.
TPassResult ChangeLines(int fd, const TFileText& ft, int64_t end, const TLineReplacer& replacer, int64_t& changed,
                        int& readError, const std::function<bool(std::string_view line)>& emit,
                        const std::function<bool()>& cancel, int64_t* lineNumber = nullptr) {
  TRawLines lines(fd, ft.Start, ft.Kind == TTextKind::Utf16 ? 2 : 1, end);
  std::string raw, text, result, encoded;
  changed = 0;
  uint32_t count = 0;
  int64_t n = 0;
  while (lines.Next(raw)) {
    ++n;
    if (cancel && (++count & 255) == 0 && cancel()) return TPassResult::Cancelled;
    bool exact = true;
    text = DecodeLine(raw, ft.Kind, exact);
    const bool didChange = replacer.Change(text, result);
    if (!replacer.EngineError().empty()) {
      // The expression gave up on this line: what it would have done there is unknown.
      if (lineNumber) *lineNumber = n;
      return TPassResult::EngineFailed;
    }
    if (didChange) {
      // A line that does not read back as its own bytes (malformed UTF-8, a lone surrogate, an odd
      // byte) would be damaged beyond the replacement: such a file is not changed.
      if (!exact || !EncodeLine(result, ft.Kind, encoded)) return TPassResult::CannotEncode;
      ++changed;
      if (emit && !emit(encoded)) return TPassResult::EmitFailed;
    } else if (emit && !emit(raw)) {
      return TPassResult::EmitFailed;
    }
  }
  readError = lines.Error();
  return readError != 0 ? TPassResult::ReadError : TPassResult::Ok;
}

void Notify(const TReplaceHooks& hooks, TReplaceStep step, const std::string& path) {
  if (hooks.OnStep) hooks.OnStep(step, path);
}

std::string ReadMessage(const std::string& fileName, const std::string& details) {
  return "Could not read file " + fileName + ". \r\nDetails: " + details;
}
std::string BackupMessage(const std::string& fileName, const std::string& details) {
  return "Could not backup file " + fileName +
         " prior to applying \"search and replace\"\r\nDetails: " + details;
}
std::string SaveMessage(const std::string& fileName, const std::string& details) {
  return "Could not save file: " + fileName + "\r\nDetails: " + details;
}
std::string EngineMessage(const std::string& fileName, const std::string& expression, int64_t line,
                          const std::string& details) {
  return "The regular expression " + expression + " gave up on line " + std::to_string(line) + " of " + fileName +
         ": " + details + "\r\nThe file was left as it was; the replacement ends here.";
}

// Makes a new file ".lodexa-XXXXXX" in the folder open as `dirFd` with the owner of the original
// and the given permission bits; returns its descriptor and its name in the folder.
int CreateTemp(int dirFd, const struct stat& like, mode_t mode, std::string& tempName) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    uint64_t bits = 0;
    if (getentropy(&bits, sizeof bits) != 0) bits = uint64_t(getpid()) * 0x9E3779B97F4A7C15ull + uint64_t(attempt);
    tempName = ".lodexa-";
    for (int i = 0; i < 6; ++i, bits /= 62) tempName.push_back(kLetters[bits % 62]);
    fd = openat(dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  // Held while it is written: the sweep of abandoned copies (at the start of a replace) never
  // takes the copy of a replace that is running.
  (void)flock(fd, LOCK_EX | LOCK_NB);
  // The owner first (changing it clears set-id bits, which fchmod restores). Without the right to
  // give the file away it stays with whoever writes it, as with any editor that saves by rename.
  if (fchown(fd, like.st_uid, like.st_gid) != 0) (void)!fchown(fd, uid_t(-1), like.st_gid);
  (void)!fchmod(fd, mode);
  return fd;
}

// Copies the file's bytes (as read through `src`, up to the size it had) to a free backup name
// beside `fileName`, in the folder open as `dirFd`; `backupName` receives the name in the folder.
bool MakeBackup(int src, const struct stat& st, int dirFd, const std::string& fileName, const TReplaceHooks& hooks,
                std::string& backupName, std::string& error) {
  std::string folder = FolderOf(fileName);
  std::string temp;
  // The backup is a copy to read, never a second set-id program.
  int fd = CreateTemp(dirFd, st, st.st_mode & 0777, temp);
  if (fd < 0) {
    error = ErrorText(errno);
    return false;
  }
  int err = 0;
  std::string buf(kChunk, '\0');
  for (int64_t offset = 0; offset < st.st_size;) {
    size_t got = 0;
    if (!PreadAll(src, buf.data(), size_t(std::min<int64_t>(int64_t(kChunk), st.st_size - offset)), offset, got)) {
      err = errno;
      break;
    }
    if (got == 0) break;
    if (!WriteAll(fd, std::string_view(buf.data(), got))) {
      err = errno;
      break;
    }
    offset += int64_t(got);
  }
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0) {
    // A free name: link() never replaces an existing file; a name taken within the same
    // millisecond moves on by a millisecond.
    TDateTime now = hooks.Now ? hooks.Now() : NowLocal();
    for (int attempt = 0;; ++attempt) {
      std::string name = BackupFileName(fileName, now + attempt / 86400000.0);
      backupName = name.substr(name.rfind('/') + 1);
      if (linkat(dirFd, temp.c_str(), dirFd, backupName.c_str(), 0) == 0) break;
      if (errno != EEXIST || attempt >= 1000) {
        err = errno;
        break;
      }
    }
  }
  unlinkat(dirFd, temp.c_str(), 0);
  if (err != 0) {
    error = ErrorText(err);
    return false;
  }
  SyncFolder(folder);
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

TReplaceFileResult SearchAndReplaceInFile(const std::string& fileName, const TReplaceRequest& request,
                                          TReplaceCounters& counters, IPrompter& prompter,
                                          const TReplaceHooks& hooks) {
  TLineReplacer replacer(request);
  if (!replacer.Valid()) {
    prompter.ShowMessage("Regular expression " + request.Text + " is not valid.\r\n" + replacer.Error());
    return TReplaceFileResult::Aborted;
  }
  auto note = [&](const std::string& line) {
    if (hooks.Note)
      hooks.Note(line);
    else
      prompter.ShowMessage(line);
  };
  // Every step works in the folder as it was opened here, and never through a symbolic link: the
  // search never follows one, and a link put in place of a found file must not lead the write to
  // a file outside what was searched.
  const std::string folder = FolderOf(fileName);
  const std::string base = BaseOf(fileName);
  TFd dir(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (dir.Get() < 0 || base.empty() || fstatat(dir.Get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return TReplaceFileResult::Unchanged;  // missing
  if (S_ISLNK(st.st_mode)) {
    prompter.ShowMessage(SaveMessage(fileName, "it is a symbolic link, which is not followed"));
    return TReplaceFileResult::Failed;
  }
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return TReplaceFileResult::Unchanged;

  // Opened once: every pass, the backup and the final check read this same file.
  TFd file(openat(dir.Get(), base.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  struct stat opened;
  if (file.Get() < 0 || fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
    const int err = errno;
    if (file.Get() < 0 && (err == ENOENT || err == ELOOP)) {
      prompter.ShowMessage(ReadMessage(fileName, "the file was replaced or removed while it was looked at"));
      return TReplaceFileResult::Failed;
    }
    prompter.ShowMessage(ReadMessage(fileName, file.Get() < 0 ? ErrorText(err) : "Not a regular file"));
    return TReplaceFileResult::Aborted;
  }
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    prompter.ShowMessage(ReadMessage(fileName, "the file was replaced while it was looked at"));
    return TReplaceFileResult::Failed;
  }
  st = opened;
  const struct stat original = st;

  // The kind of file, from its first 1,000 bytes.
  unsigned char head[1000] = {};
  size_t headLen = 0;
  if (!PreadAll(file.Get(), reinterpret_cast<char*>(head), sizeof head, 0, headLen)) {
    prompter.ShowMessage(ReadMessage(fileName, ErrorText(errno)));
    return TReplaceFileResult::Failed;
  }
  bool utf16 = headLen >= 2 && head[0] == 0xFF && head[1] == 0xFE;
  bool binary =
      !utf16 &&
      ((headLen >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 0xFE && head[1] == 0xFF))) ||
       BufferIsBinary(head, std::min<int64_t>(int64_t(headLen), st.st_size)));
  if (binary) {
    note("binary file skipped: " + fileName);
    return TReplaceFileResult::Skipped;
  }
  TFileText ft;
  if (utf16) {
    ft.Kind = TTextKind::Utf16;
    ft.Start = 2;
  } else if (headLen >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    ft.Kind = TTextKind::Utf8;
    ft.Mark = true;
    ft.Start = 3;
  } else if (IsUtf8Text(file.Get())) {
    ft.Kind = TTextKind::Utf8;  // without a mark, and written back without one
  }

  // First pass: does anything change, and can every changed line be written back?
  int64_t changed = 0, failedLine = 0;
  int readError = 0;
  TPassResult pass =
      ChangeLines(file.Get(), ft, st.st_size, replacer, changed, readError, nullptr, hooks.Cancel, &failedLine);
  if (pass == TPassResult::Cancelled) return TReplaceFileResult::Cancelled;
  if (pass == TPassResult::EngineFailed) {
    prompter.ShowMessage(EngineMessage(fileName, request.Text, failedLine, replacer.EngineError()));
    return TReplaceFileResult::Aborted;
  }
  if (pass == TPassResult::ReadError) {
    prompter.ShowMessage(ReadMessage(fileName, ErrorText(readError)));
    return TReplaceFileResult::Failed;
  }
  if (pass == TPassResult::CannotEncode) {
    prompter.ShowMessage(SaveMessage(
        fileName, ft.Kind == TTextKind::Ansi ? "the new text has characters the file's code page cannot hold"
                                             : "a changed line holds bytes that are not valid text"));
    return TReplaceFileResult::Failed;
  }
  if (changed == 0) return TReplaceFileResult::Unchanged;

  // A file marked read-only is not rewritten (renaming over it would otherwise succeed).
  if ((st.st_mode & S_IWUSR) == 0 || faccessat(dir.Get(), base.c_str(), W_OK, 0) != 0) {
    prompter.ShowMessage(
        SaveMessage(fileName, (st.st_mode & S_IWUSR) == 0 ? "the file is read-only" : ErrorText(errno)));
    return TReplaceFileResult::Failed;
  }
  Notify(hooks, TReplaceStep::Scanned, fileName);

  // The name's folder must still be the folder that was opened (not moved away, not replaced by
  // a link): what is written beside the file goes where the user expects it.
  auto folderMoved = [&] {
    struct stat named, pinned;
    return stat(folder.c_str(), &named) != 0 || fstat(dir.Get(), &pinned) != 0 || named.st_dev != pinned.st_dev ||
           named.st_ino != pinned.st_ino;
  };
  static const std::string kFolderMoved = "the folder was moved or replaced";
  std::string error, backupName;
  if (folderMoved()) {
    prompter.ShowMessage(BackupMessage(fileName, kFolderMoved));
    return TReplaceFileResult::Failed;
  }
  if (!MakeBackup(file.Get(), st, dir.Get(), fileName, hooks, backupName, error)) {
    prompter.ShowMessage(BackupMessage(fileName, error));
    return TReplaceFileResult::Failed;
  }
  Notify(hooks, TReplaceStep::BackedUp, fileName);

  // Second pass: the changed lines into a new file beside it.
  std::string temp;
  int out = CreateTemp(dir.Get(), st, st.st_mode & 07777, temp);
  if (out < 0) {
    prompter.ShowMessage(SaveMessage(fileName, ErrorText(errno)));
    return TReplaceFileResult::Failed;
  }
  int err = 0;
  std::string buffer;
  auto flush = [&] {
    if (err == 0 && !WriteAll(out, buffer)) err = errno;
    buffer.clear();
    return err == 0;
  };
  const std::string_view lineEnd = ft.Kind == TTextKind::Utf16 ? std::string_view("\r\0\n\0", 4) : "\r\n";
  if (ft.Kind == TTextKind::Utf16) buffer.append("\xFF\xFE");
  if (ft.Mark) buffer.append("\xEF\xBB\xBF");
  // UTF-8: up to two empty lines at the end are dropped, so empty lines wait for what follows.
  int64_t pendingEmpty = 0;
  auto emit = [&](std::string_view line) {
    if (ft.Mark) {
      if (line.empty()) {
        ++pendingEmpty;
        return true;
      }
      for (; pendingEmpty > 0; --pendingEmpty) buffer.append(lineEnd);
    }
    buffer.append(line);
    buffer.append(lineEnd);
    return buffer.size() < kChunk || flush();
  };
  int64_t written = 0;
  pass = ChangeLines(file.Get(), ft, st.st_size, replacer, written, readError, emit, hooks.Cancel, &failedLine);
  if (pass == TPassResult::Cancelled || pass == TPassResult::EngineFailed) {
    // Nothing of the file was touched: the new text and the backup of the unchanged file go.
    close(out);
    unlinkat(dir.Get(), temp.c_str(), 0);
    unlinkat(dir.Get(), backupName.c_str(), 0);
    if (pass == TPassResult::Cancelled) return TReplaceFileResult::Cancelled;
    prompter.ShowMessage(EngineMessage(fileName, request.Text, failedLine, replacer.EngineError()));
    return TReplaceFileResult::Aborted;
  }
  for (pendingEmpty -= 2; pendingEmpty > 0; --pendingEmpty) buffer.append(lineEnd);
  std::string details;
  if (err == 0 && pass == TPassResult::ReadError) err = readError;
  if (err == 0 && pass != TPassResult::Ok) details = "the file was changed by another program";
  flush();
  if (err == 0 && fsync(out) != 0) err = errno;
  if (close(out) != 0 && err == 0) err = errno;

  // The name must still hold the file that was read, and not through a link: another program may
  // have changed, moved or replaced it meanwhile, and its version is not overwritten.
  if (err == 0 && details.empty() && folderMoved()) details = kFolderMoved;
  if (err == 0 && details.empty()) {
    struct stat now, cur;
    if (fstatat(dir.Get(), base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || fstat(file.Get(), &cur) != 0 ||
        !SameFile(now, original) || !SameFile(cur, original)) {
      details = "the file was changed by another program";
    } else if (renameat(dir.Get(), temp.c_str(), dir.Get(), base.c_str()) != 0) {
      err = errno;
    }
  }
  if (err != 0 || !details.empty()) {
    unlinkat(dir.Get(), temp.c_str(), 0);
    prompter.ShowMessage(SaveMessage(fileName, details.empty() ? ErrorText(err) : details));
    return TReplaceFileResult::Failed;
  }
  SyncFolder(folder);
  counters.ChangedLines += written;
  counters.AffectedFiles += 1;
  if (original.st_nlink > 1)
    note("hard link broken: " + fileName + " is now a file of its own; its " +
         std::to_string(original.st_nlink - 1) + " other name(s) keep the old text");
  Notify(hooks, TReplaceStep::Saved, fileName);
  return TReplaceFileResult::Replaced;
}

namespace {

bool HasBakExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return LowerAscii(std::string_view(path).substr(dot + 1)) == "bak";
}

}  // namespace

TReplaceOutcome ReplaceInFiles(const std::vector<std::string>& paths, const TReplaceRequest& request,
                               IPrompter& prompter, const TReplaceHooks& hooks) {
  TReplaceOutcome outcome;
  if (request.Text.empty()) {
    prompter.ShowMessage("Please enter a search pattern");
    return outcome;
  }
  if (paths.empty()) {
    prompter.ShowMessage("Select the files you want to perform \"search and replace\" to.");
    return outcome;
  }
  if (request.RegularExpression) {
    std::string message;
    if (!IsRegularExpressionValid(DecodeUtf8Lossy(request.Text), &message)) {
      prompter.ShowMessage(message);
      outcome.Aborted = true;
      return outcome;
    }
  }
  if (prompter.Ask("Are you sure you want to perform replacement in " +
                       FormatThousands(int64_t(paths.size())) + " selected files?",
                   TPromptButtons::YesNo) != TPromptAnswer::Yes)
    return outcome;
  outcome.Started = true;
  {
    // Hidden copies that replaces killed earlier left beside the files (only abandoned ones: held
    // by no one and unchanged for ten minutes).
    std::set<std::string> folders;
    for (const std::string& p : paths) {
      const size_t slash = p.rfind('/');
      folders.insert(slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash)));
    }
    for (const std::string& folder : folders) RemoveStalePrefixedFiles(folder, ".lodexa-", 600);
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    if (hooks.Stop && hooks.Stop()) {
      outcome.Stopped = true;
      break;
    }
    if (hooks.Progress) hooks.Progress(i + 1, paths.size());
    if (HasBakExtension(paths[i])) continue;
    TReplaceFileResult r = SearchAndReplaceInFile(paths[i], request, outcome.Counters, prompter, hooks);
    if (r == TReplaceFileResult::Cancelled) {
      outcome.Stopped = true;
      break;
    }
    if (r == TReplaceFileResult::Failed) ++outcome.Failed;
    if (r == TReplaceFileResult::Aborted) {
      ++outcome.Failed;
      outcome.Aborted = true;
      break;
    }
  }
  if (outcome.Counters.ChangedLines != 0)
    prompter.ShowMessage(FormatThousands(outcome.Counters.ChangedLines) + " replacements in a total of " +
                         FormatThousands(outcome.Counters.AffectedFiles) + " affected files");
  else
    prompter.ShowMessage("No replacements were performed");
  return outcome;
}

}  // namespace lodexa
