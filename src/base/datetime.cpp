#include "base/datetime.h"

#include <cmath>
#include <cstdlib>

#include "base/text.h"

namespace lodexa {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 1970-01-01 back to the epoch of TDateTime, 1899-12-30.
constexpr int64_t kUnixEpochDays = 25569;
// Beyond this the value is not a date at all (about 2.7 million years); it reads as 0.
constexpr double kMaxMagnitude = 1e9;

constexpr const char* kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years, March-based years).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

inline char* Put2(char* p, int v) {
  p[0] = char('0' + v / 10);
  p[1] = char('0' + v % 10);
  return p + 2;
}

inline char* Put3(char* p, int v) {
  p[0] = char('0' + v / 100);
  return Put2(p + 1, v % 100);
}

// At least four digits; a year before 1 gets a minus sign.
char* PutYear(char* p, int y) {
  if (y < 0) {
    *p++ = '-';
    y = -y;
  }
  if (y < 10000) {
    p = Put2(p, y / 100);
    return Put2(p, y % 100);
  }
  char tmp[12];
  int n = 0;
  while (y > 0) {
    tmp[n++] = char('0' + y % 10);
    y /= 10;
  }
  while (n > 0) *p++ = tmp[--n];
  return p;
}

// Writes "yyyy-mm-dd hh:nn:ss.zzz" and returns the end.
char* PutDateTimeX(char* p, const TDateTimeParts& t) {
  p = PutYear(p, t.Year);
  *p++ = '-';
  p = Put2(p, t.Month);
  *p++ = '-';
  p = Put2(p, t.Day);
  *p++ = ' ';
  p = Put2(p, t.Hour);
  *p++ = ':';
  p = Put2(p, t.Minute);
  *p++ = ':';
  p = Put2(p, t.Second);
  *p++ = '.';
  return Put3(p, t.Millisecond);
}

// A small cursor over the text being parsed.
struct TScanner {
  std::string_view s;
  size_t pos = 0;

  bool AtEnd() const { return pos >= s.size(); }
  bool Take(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Reads between minDigits and maxDigits decimal digits.
  bool Number(int minDigits, int maxDigits, int& out) {
    int n = 0, v = 0;
    while (pos < s.size() && n < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
      v = v * 10 + (s[pos] - '0');
      ++pos;
      ++n;
    }
    out = v;
    return n >= minDigits;
  }
  bool SkipDigits() {
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    return pos > start;
  }
};

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  out = static_cast<TDateTime>(DaysFromCivil(year, month, day) + kUnixEpochDays);
  return true;
}

TDateTime EncodeDateTime(const TDateTimeParts& p) {
  TDateTime date;
  if (!TryEncodeDate(p.Year, p.Month, p.Day, date)) return 0;
  if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59 ||
      p.Millisecond < 0 || p.Millisecond > 999)
    return 0;
  const int64_t ms = ((int64_t(p.Hour) * 60 + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond;
  const double time = static_cast<double>(ms) / kMsPerDay;
  // Before the epoch the integral part still names the day and the fraction counts forward from
  // its midnight, so the time is subtracted.
  return date >= 0 ? date + time : date - time;
}

namespace {

// The time of day of v in whole milliseconds (0 to 86,399,999), cut, and its day in `days`.
int64_t TimeOfDayMilliseconds(TDateTime v, int64_t& days) {
  if (!std::isfinite(v) || std::fabs(v) > kMaxMagnitude) v = 0;
  const double whole = std::trunc(v);  // the integral part is the day, also before the epoch
  const double fraction = std::fabs(v - whole);  // exact
  // A time made from whole milliseconds lies at most half a unit in the last place of v below its
  // millisecond; three quarters of a unit of slack keep such a time exact while every later instant
  // (even one unit below midnight) is cut.
  const double slack = 0.75 * (std::nextafter(std::fabs(v), HUGE_VAL) - std::fabs(v));
  int64_t time = static_cast<int64_t>(std::floor((fraction + slack) * kMsPerDay));
  days = static_cast<int64_t>(whole);
  if (time >= kMsPerDay) {  // within that slack of the next midnight
    time = 0;
    days += v < 0 ? -1 : 1;
  }
  return time;
}

}  // namespace

TDateTimeParts DecodeDateTime(TDateTime v) {
  int64_t days = 0;
  int64_t time = TimeOfDayMilliseconds(v, days);
  TDateTimeParts r;
  CivilFromDays(days - kUnixEpochDays, r.Year, r.Month, r.Day);
  r.Millisecond = static_cast<int>(time % 1000);
  time /= 1000;
  r.Second = static_cast<int>(time % 60);
  time /= 60;
  r.Minute = static_cast<int>(time % 60);
  r.Hour = static_cast<int>(time / 60);
  return r;
}

void AppendDateTimeToStrX(std::string& out, TDateTime v) {
  char buf[40];
  char* end = PutDateTimeX(buf, DecodeDateTime(v));
  out.append(buf, static_cast<size_t>(end - buf));
}

std::string DateTimeToStrX(TDateTime v) {
  std::string r;
  r.reserve(23);
  AppendDateTimeToStrX(r, v);
  return r;
}

bool StrToDateTimeX(std::string_view text, TDateTime& out) {
  std::string s(text);
  for (char& c : s)
    if (c == 'T') c = ' ';
  const std::string t = Trim(s);

  TScanner sc{t};
  TDateTimeParts p;
  if (!sc.Number(4, 4, p.Year) || !sc.Take('-') || !sc.Number(1, 2, p.Month) || !sc.Take('-') ||
      !sc.Number(1, 2, p.Day))
    return false;
  if (!sc.AtEnd()) {
    if (!sc.Take(' ')) return false;
    while (sc.Take(' ')) {
    }
    if (!sc.Number(1, 2, p.Hour) || !sc.Take(':') || !sc.Number(1, 2, p.Minute)) return false;
    if (sc.Take(':')) {
      if (!sc.Number(1, 2, p.Second)) return false;
      // Milliseconds are accepted but not kept: a value read back is exact to the second.
      if (sc.Take('.') && !sc.SkipDigits()) return false;
    }
    if (!sc.AtEnd()) return false;
  }
  TDateTime date;
  if (!TryEncodeDate(p.Year, p.Month, p.Day, date)) return false;
  if (p.Hour > 23 || p.Minute > 59 || p.Second > 59) return false;
  out = EncodeDateTime(p);
  return true;
}

std::string FormatDateTimeColumn(TDateTime v) {
  const TDateTimeParts t = DecodeDateTime(v);
  char buf[24];
  char* p = Put2(buf, t.Day);
  *p++ = '/';
  const char* mon = kShortMonths[t.Month - 1];
  *p++ = mon[0];
  *p++ = mon[1];
  *p++ = mon[2];
  *p++ = '/';
  p = Put2(p, std::abs(t.Year) % 100);
  *p++ = ' ';
  p = Put2(p, t.Hour);
  *p++ = ':';
  p = Put2(p, t.Minute);
  *p++ = ':';
  p = Put2(p, t.Second);
  return std::string(buf, static_cast<size_t>(p - buf));
}

}  // namespace lodexa
