#include "platform/local_time.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>

namespace lodexa {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 counted from 1899-12-30
// The offset is cached per day: file times spread over years hit the same few thousand days
// again and again. A day whose offset differs at its two ends converts every second exactly.
constexpr int64_t kSpanSeconds = 86400;
constexpr int kCacheSlots = 4096;  // direct-mapped by span number
constexpr int64_t kSecondsLimit = int64_t{1} << 60;

std::atomic<uint32_t> g_generation{1};

struct TSpanSlot {
  int64_t Span = 0;
  uint32_t Generation = 0;  // 0: empty
  bool Uniform = false;     // false: the offset changes inside the span, convert every second exactly
  int32_t Offset = 0;
};

struct TOffsetCache {
  TSpanSlot Slots[kCacheSlots];
};

// Made on a thread's first conversion: threads that never convert carry no cache.
thread_local std::unique_ptr<TOffsetCache> t_cache;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool OffsetAt(int64_t seconds, int32_t& offset) {
  time_t t = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) return false;
  struct tm parts;
  if (!localtime_r(&t, &parts)) return false;
  offset = static_cast<int32_t>(parts.tm_gmtoff);
  return true;
}

TDateTime FromLocalSeconds(int64_t localSeconds, uint32_t nanoseconds) {
  // Whole days and the time of day separately, so midnight gives an exact whole number.
  int64_t days = FloorDiv(localSeconds, kSecondsPerDay);
  int64_t secondOfDay = localSeconds - days * kSecondsPerDay;
  double dayFraction = (static_cast<double>(secondOfDay) + nanoseconds / 1e9) / kSecondsPerDay;
  return static_cast<double>(days + kUnixEpochDays) + dayFraction;
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) ++y;
}

}  // namespace

void ResetLocalTimeCache() { g_generation.fetch_add(1, std::memory_order_relaxed); }

TDateTime UnixToLocalDateTime(int64_t seconds, uint32_t nanoseconds) {
  // Far beyond any year the C library can represent; also keeps the span arithmetic from overflowing.
  if (seconds < -kSecondsLimit || seconds > kSecondsLimit) return 0;
  if (nanoseconds >= 1000000000u) nanoseconds = 999999999u;
  const uint32_t generation = g_generation.load(std::memory_order_relaxed);
  const int64_t span = FloorDiv(seconds, kSpanSeconds);
  if (!t_cache) t_cache = std::make_unique<TOffsetCache>();
  TSpanSlot& slot = t_cache->Slots[static_cast<uint64_t>(span) % kCacheSlots];

  if (slot.Generation != generation || slot.Span != span) {
    const int64_t spanStart = span * kSpanSeconds;
    int32_t first = 0, last = 0;
    if (!OffsetAt(spanStart, first) || !OffsetAt(spanStart + kSpanSeconds - 1, last)) {
      // Out of range for the C library at one end of the span; try the single second.
      int32_t exact = 0;
      if (!OffsetAt(seconds, exact)) return 0;
      return FromLocalSeconds(seconds + exact, nanoseconds);
    }
    slot.Span = span;
    slot.Generation = generation;
    slot.Uniform = first == last;
    slot.Offset = first;
  }

  int32_t offset = slot.Offset;
  if (!slot.Uniform && !OffsetAt(seconds, offset)) return 0;
  return FromLocalSeconds(seconds + offset, nanoseconds);
}

int64_t LocalDateTimeToUnix(TDateTime v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e11) return 0;
  // Cut to the millisecond as the date-time texts are (a time of 23:59:59.9996 stays in its
  // second), then to the second. Three quarters of a unit in the last place of v as slack keep a
  // time made from whole milliseconds from losing one. The value counts linearly here, as
  // UnixToLocalDateTime makes it: the fraction is the time since the midnight of floor(v).
  const double whole = std::floor(v);
  const double slack = 0.75 * (std::nextafter(std::fabs(v), HUGE_VAL) - std::fabs(v));
  int64_t days = static_cast<int64_t>(whole) - kUnixEpochDays;
  int64_t ms = static_cast<int64_t>(std::floor((v - whole + slack) * (kSecondsPerDay * 1000.0)));
  if (ms >= kSecondsPerDay * 1000) {
    ms = 0;
    ++days;
  }
  const int64_t secondOfDay = ms / 1000;

  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  if (year - 1900 < -2147483647LL || year - 1900 > 2147483647LL) return 0;

  struct tm parts {};
  parts.tm_year = static_cast<int>(year - 1900);
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = static_cast<int>(secondOfDay / 3600);
  parts.tm_min = static_cast<int>(secondOfDay / 60 % 60);
  parts.tm_sec = static_cast<int>(secondOfDay % 60);
  parts.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&parts));
}

TDateTime NowLocal() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return UnixToLocalDateTime(static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec));
}

TDateTime TodayLocal() { return std::floor(NowLocal()); }

}  // namespace lodexa
