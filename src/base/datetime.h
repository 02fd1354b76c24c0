// Date-times are doubles counting days since 1899-12-30 00:00 (local time); the fraction is the
// time of day. 0 means unknown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lodexa {

using TDateTime = double;

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Whole days for a calendar date (proleptic Gregorian); false for an impossible date.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
// 0 when the date is impossible or a time part is out of range. Before 1899-12-30 the integral
// part is still the day and the time is subtracted (-1.25 is 1899-12-29 06:00).
TDateTime EncodeDateTime(const TDateTimeParts& p);
// The integral part gives the day, the absolute fraction the time, cut to the millisecond (never
// rounded up: 23:59:59.9996 reads 23:59:59.999 of the same day). A value within one unit in the
// last place below a millisecond reads as that millisecond, so every time encoded from whole
// milliseconds comes back exactly. Values that are not finite or lie beyond a billion days read as 0.
TDateTimeParts DecodeDateTime(TDateTime v);

// "yyyy-mm-dd hh:nn:ss.zzz"
std::string DateTimeToStrX(TDateTime v);
// The same text appended to out (no temporary string; for writers of many values).
void AppendDateTimeToStrX(std::string& out, TDateTime v);
// Every "T" becomes a blank; year-month-day with "-", time with ":"; the ".zzz" part is ignored.
// A date alone is accepted. False when the text is not such a date-time.
bool StrToDateTimeX(std::string_view text, TDateTime& out);
// "dd/mmm/yy hh:nn:ss" with English short month names, e.g. "05/Jan/13 09:31:05".
std::string FormatDateTimeColumn(TDateTime v);

}  // namespace lodexa
