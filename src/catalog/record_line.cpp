/*
 * Converts between one text line of six "|"-separated fields and a record's typed values. For
 * reading, ParseRecordLine splits the line, converts size, both times and attributes in that
 * order, and decodes name and path last, so a line with a bad number or date is refused before any
 * decoding. The converters try a cheap exact form first and hand most other text to the general
 * parsers. AppendRecordLine writes the fields in the order SplitRecord expects, so the two must
 * change together.
 */
#include "catalog/record_line.h"

#include <charconv>
#include <cstring>

#include "base/text.h"
#include "catalog/line_files.h"
#include "search/entries.h"

namespace lodexa {

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Does no checking: the caller must have tested all n characters as digits.
inline int Digits(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

bool NeedsUnescape(std::string_view s) { return std::memchr(s.data(), '\xEF', s.size()) != nullptr; }

}  // namespace

// Fields past the sixth are counted but not stored, so the caller can report the real number:
// "a|b" gives 2, and an empty line gives 1. The fields are views into `line`, not copies.
bool SplitRecord(std::string_view line, TRecordFields& f, size_t* count) {
  std::string_view* out[6] = {&f.Name, &f.Path, &f.Size, &f.Created, &f.Modified, &f.Attributes};
  size_t n = 0;
  size_t start = 0;
  for (;;) {
    const void* bar = std::memchr(line.data() + start, '|', line.size() - start);
    const size_t end = bar ? static_cast<size_t>(static_cast<const char*>(bar) - line.data()) : line.size();
    if (n < 6) *out[n] = line.substr(start, end - start);
    ++n;
    if (!bar) break;
    start = end + 1;
  }
  if (count) *count = n;
  return n == 6;
}

bool ParseRecordSize(std::string_view t, int64_t& size) {
  const char* p = t.data();
  const char* end = p + t.size();
  if (p != end && (IsDigit(*p) || *p == '-')) {
    int64_t v = 0;
    auto r = std::from_chars(p, end, v);
    // The whole text must be consumed: "12x" stops at the "x" and, like a number too large for
    // int64_t, goes on to the general parser.
    if (r.ec == std::errc() && r.ptr == end) {
      size = v;
      return true;
    }
  }
  return TryParseInt64(t, size);
}

bool ParseRecordDate(std::string_view t, TDateTime& value) {
  const char* s = t.data();
  // The length is tested first; it keeps every fixed index below in range.
  if ((t.size() == 19 || (t.size() == 23 && s[19] == '.' && IsDigit(s[20]) && IsDigit(s[21]) && IsDigit(s[22]))) &&
      s[4] == '-' && s[7] == '-' && (s[10] == ' ' || s[10] == 'T') && s[13] == ':' && s[16] == ':' && IsDigit(s[0]) &&
      IsDigit(s[1]) && IsDigit(s[2]) && IsDigit(s[3]) && IsDigit(s[5]) && IsDigit(s[6]) && IsDigit(s[8]) &&
      IsDigit(s[9]) && IsDigit(s[11]) && IsDigit(s[12]) && IsDigit(s[14]) && IsDigit(s[15]) && IsDigit(s[17]) &&
      IsDigit(s[18])) {
    // The common form, without the general parser's copies. Consecutive records mostly share a
    // day: the last day is kept.
    thread_local int lastYmd = -1;
    thread_local TDateTime lastDate = 0;
    const int y = Digits(s, 4), m = Digits(s + 5, 2), d = Digits(s + 8, 2);
    const int h = Digits(s + 11, 2), n = Digits(s + 14, 2), sec = Digits(s + 17, 2);
    // An hour such as 24 is refused here, without a try at the general parser.
    if (h > 23 || n > 59 || sec > 59) return false;
    // 2024-03-15 becomes 20240315; month and day have two digits each, so different dates never
    // share a key, and none equals the initial -1.
    const int ymd = (y * 100 + m) * 100 + d;
    TDateTime date;
    if (ymd == lastYmd) {
      date = lastDate;
    } else {
      if (!TryEncodeDate(y, m, d, date)) return false;
      // Stored only after the date was encoded, so an invalid day never enters the cache.
      lastYmd = ymd;
      lastDate = date;
    }
    const double time = double((h * 60 + n) * 60 + sec) / 86400.0;
    // The time fraction counts away from zero: 06:00 is 0.25, so day 2 gives 2.25 and day -2 gives
    // -2.25.
    value = date >= 0 ? date + time : date - time;
    return true;
  }
  return StrToDateTimeX(t, value);
}

bool ParseRecordAttributes(std::string_view t, uint32_t& attributes) {
  int64_t v;
  if (!ParseRecordSize(t, v)) return false;
  // -1 becomes 4294967295.
  attributes = static_cast<uint32_t>(static_cast<uint64_t>(v));  // the low 32 bits
  return true;
}

bool ParseRecordLine(std::string_view line, TParsedRecord& out, std::string& nameBuffer, std::string& pathBuffer,
                     std::string& error) {
  TRecordFields f;
  size_t count = 0;
  if (!SplitRecord(line, f, &count)) {
    error = count < 6 ? "fewer than six fields separated by \"|\" (" + std::to_string(count) + ")"
                      : "more than six fields separated by \"|\" (" + std::to_string(count) + ")";
    return false;
  }
  auto quoted = [](std::string_view v) {
    std::string s(v.substr(0, 60));
    if (v.size() > 60) s += "...";
    return "\"" + s + "\"";
  };
  if (!ParseRecordSize(f.Size, out.Size)) {
    error = "the size " + quoted(f.Size) + " is not a number";
    return false;
  }
  if (!ParseRecordDate(f.Created, out.Created)) {
    error = "the created time " + quoted(f.Created) + " is not a date-time";
    return false;
  }
  if (!ParseRecordDate(f.Modified, out.Modified)) {
    error = "the modified time " + quoted(f.Modified) + " is not a date-time";
    return false;
  }
  if (!ParseRecordAttributes(f.Attributes, out.Attributes)) {
    error = "the attributes " + quoted(f.Attributes) + " are not a number";
    return false;
  }
  if (NeedsUnescape(f.Name)) {
    // The decoder appends, so text left from an earlier line must go first.
    nameBuffer.clear();
    AppendUnescapedField(nameBuffer, f.Name);
    out.Name = nameBuffer;
  } else {
    out.Name = f.Name;
  }
  // Keeps the path field as it stands in the line, before decoding.
  out.RawPath = f.Path;
  if (NeedsUnescape(f.Path)) {
    pathBuffer.clear();
    AppendUnescapedField(pathBuffer, f.Path);
    out.Path = pathBuffer;
  } else {
    out.Path = f.Path;
  }
  return true;
}

// Appends to `out` without clearing it and adds no line end; both are left to the caller.
void AppendRecordLine(std::string& out, const TFileEntryX& e) {
  AppendEscapedField(out, e.Filename());
  out += '|';
  AppendEscapedField(out, e.Path());
  out += '|';
  // A 64-bit integer needs at most 20 characters with its sign, so the conversions fit. to_chars
  // writes no terminating zero, hence the append up to r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, e.Size);
  out.append(buf, r.ptr);
  out += '|';
  AppendDateTimeToStrX(out, e.Created);
  out += '|';
  AppendDateTimeToStrX(out, e.Modified);
  out += '|';
  r = std::to_chars(buf, buf + sizeof buf, e.Attributes);
  out.append(buf, r.ptr);
}

}  // namespace lodexa
