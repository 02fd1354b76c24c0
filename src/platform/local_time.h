// Conversion between the file system's UTC times and local date-times (days since 1899-12-30).
#pragma once

#include <cstdint>

#include "base/datetime.h"

namespace lodexa {

// Thread-safe and cheap on the hot path (the UTC offset is cached per quarter hour and checked at
// both ends of the span, so a DST change inside the span falls back to the exact conversion).
// Returns 0 when the time cannot be converted.
TDateTime UnixToLocalDateTime(int64_t seconds, uint32_t nanoseconds);
// Local date-time back to Unix seconds (mktime rules for ambiguous local times).
int64_t LocalDateTimeToUnix(TDateTime v);
TDateTime NowLocal();
// Today's date, no time part.
TDateTime TodayLocal();
// Forgets every thread's cached offsets; call after the time zone changed (TZ set, tzset()).
void ResetLocalTimeCache();

}  // namespace lodexa
