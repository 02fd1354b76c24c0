/*
 * Checks the conversions between a TDateTime, a floating-point count of days since 1899-12-30 with
 * the time as its fraction, and calendar parts, fixed text and column text. Expected values come
 * from hand-picked cases, from the C library's calendar and from round trips through encode and
 * decode. Two rules run through the tests: times are cut, never rounded up, and before the epoch
 * the fraction still counts forward from midnight although the number is negative.
 */
#include "base/datetime.h"

#include <gtest/gtest.h>

#include <ctime>

namespace lodexa {
namespace {

// Nothing is checked here, so impossible dates and an hour of 24 can be built to test how the
// encoder refuses them. The time defaults to midnight.
TDateTimeParts Parts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TDateTimeParts p;
  p.Year = y, p.Month = mo, p.Day = d, p.Hour = h, p.Minute = mi, p.Second = s, p.Millisecond = ms;
  return p;
}

void ExpectSameParts(const TDateTimeParts& a, const TDateTimeParts& b) {
  EXPECT_EQ(a.Year, b.Year);
  EXPECT_EQ(a.Month, b.Month);
  EXPECT_EQ(a.Day, b.Day);
  EXPECT_EQ(a.Hour, b.Hour);
  EXPECT_EQ(a.Minute, b.Minute);
  EXPECT_EQ(a.Second, b.Second);
  EXPECT_EQ(a.Millisecond, b.Millisecond);
}

// Day numbers are exact in a double, so they are compared without a tolerance. 1900-01-01 is day
// 2, and days before the epoch are negative.
TEST(DateTimeEncode, WholeDaysCountFromDecember30th1899) {
  struct Case {
    int y, m, d;
    double days;
  };
  const Case cases[] = {{1899, 12, 30, 0},    {1899, 12, 29, -1}, {1900, 1, 1, 2},
                        {2013, 5, 14, 41408}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465}};
  for (const Case& c : cases) {
    // A start value that no case expects shows up a call that returns true without storing a
    // result, which a start value of 0 would hide for the epoch itself.
    TDateTime v = -12345;
    ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, v)) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(v, c.days) << c.y << "-" << c.m << "-" << c.d;
  }
}

// Covers the century rule, under which 1900 has no February 29th but 2000 does, and the limits of
// the year range, 1 to 9999.
TEST(DateTimeEncode, RejectsImpossibleDates) {
  struct Case {
    int y, m, d;
    bool ok;
  };
  const Case cases[] = {{2013, 2, 29, false}, {2012, 2, 29, true},  {1900, 2, 29, false}, {2000, 2, 29, true},
                        {2013, 4, 31, false}, {2013, 13, 1, false}, {2013, 0, 1, false},  {2013, 1, 0, false},
                        {0, 1, 1, false},     {10000, 1, 1, false}};
  for (const Case& c : cases) {
    TDateTime v;
    EXPECT_EQ(TryEncodeDate(c.y, c.m, c.d, v), c.ok) << c.y << "-" << c.m << "-" << c.d;
  }
  // EncodeDateTime answers impossible parts with 0, which is also midnight of 1899-12-30. A caller
  // that must tell the two apart cannot rely on the value alone; TryEncodeDate reports failure
  // separately.
  EXPECT_EQ(EncodeDateTime(Parts(2013, 2, 29, 10)), 0);
  EXPECT_EQ(EncodeDateTime(Parts(2013, 2, 28, 24)), 0);
}

// Every day from year 1 to 9999 decodes to the calendar date the C library gives for the same
// day count, and encodes back to the same count.
TEST(DateTimeEncode, AgreesWithTheCLibraryCalendarOverTheWholeRange) {
  TDateTime first, last;
  ASSERT_TRUE(TryEncodeDate(1, 1, 1, first));
  ASSERT_TRUE(TryEncodeDate(9999, 12, 31, last));
  for (int64_t day = static_cast<int64_t>(first); day <= static_cast<int64_t>(last); ++day) {
    // Day 25569 is 1970-01-01, so the difference counts days from the Unix epoch: 41408 gives
    // 15839 days, which is 2013-05-14. The product is formed in 64 bits because year 1 lies about
    // -62 billion seconds away.
    const time_t secs = static_cast<time_t>((day - 25569) * 86400);
    struct tm tm;
    // gmtime_r works in UTC, so the time zone of the machine cannot shift the date.
    ASSERT_NE(gmtime_r(&secs, &tm), nullptr);
    const TDateTimeParts p = DecodeDateTime(static_cast<double>(day));
    // ASSERT stops at the first wrong day; a calendar error would otherwise be reported for a
    // large part of some 3.6 million days.
    ASSERT_EQ(p.Year, tm.tm_year + 1900) << day;
    ASSERT_EQ(p.Month, tm.tm_mon + 1) << day;
    ASSERT_EQ(p.Day, tm.tm_mday) << day;
    TDateTime back;
    ASSERT_TRUE(TryEncodeDate(p.Year, p.Month, p.Day, back));
    ASSERT_EQ(back, static_cast<double>(day));
  }
}

TEST(DateTimeDecode, TimePartsRoundTripToTheMillisecond) {
  const TDateTimeParts cases[] = {Parts(2013, 5, 14, 9, 31, 5, 250), Parts(1999, 12, 31, 23, 59, 59, 999),
                                  Parts(1900, 1, 1, 0, 0, 0, 1), Parts(1850, 6, 1, 18, 45, 30, 125),
                                  Parts(1899, 12, 29, 6)};
  // The cases before the epoch need the time taken away from a negative day: 1899-12-29 06:00 is
  // -1 - 0.25 = -1.25. Adding it would give -0.75, which reads as 18:00 on the 30th.
  for (const TDateTimeParts& p : cases) ExpectSameParts(DecodeDateTime(EncodeDateTime(p)), p);
}

TEST(DateTimeDecode, CutsToTheMillisecondNeverRoundingUp) {
  // Just short of midnight stays on its day (and never reads 24:00); the next day starts exactly.
  ExpectSameParts(DecodeDateTime(41408.99999999999), Parts(2013, 5, 14, 23, 59, 59, 999));
  ExpectSameParts(DecodeDateTime(41409.0), Parts(2013, 5, 15));
  // 0.4 of a millisecond after midnight still reads as exactly midnight.
  ExpectSameParts(DecodeDateTime(41408.0 + 1.0 / 86400000 * 0.4), Parts(2013, 5, 14));
  struct Case {
    double SecondOfDay;  // with its fraction
    const char* Text;
  };
  // Rounding would change most of these. 86399.9996 seconds is 86399999.6 ms, which would round to
  // 86400000 and move the time to the next day, and 43200.0005 would become .001.
  const Case cases[] = {
      {86399.9996, "2013-01-15 23:59:59.999"},  // not the next day
      {43200.0009, "2013-01-15 12:00:00.000"},
      {43200.0005, "2013-01-15 12:00:00.000"},
      {43200.0015, "2013-01-15 12:00:00.001"},
      {28799.9994, "2013-01-15 07:59:59.999"},
      {28800.0, "2013-01-15 08:00:00.000"},
  };
  TDateTime day = 0;
  ASSERT_TRUE(TryEncodeDate(2013, 1, 15, day));
  for (const Case& c : cases) EXPECT_EQ(DateTimeToStrX(day + c.SecondOfDay / 86400), c.Text) << c.SecondOfDay;
  EXPECT_EQ(FormatDateTimeColumn(day + 86399.9996 / 86400), "15/Jan/13 23:59:59");
  // Before the epoch the absolute fraction is the time, cut the same way.
  EXPECT_EQ(DateTimeToStrX(-1 - 86399.9996 / 86400), "1899-12-29 23:59:59.999");
}

// Every time made from whole milliseconds reads back as that millisecond, across the whole range
// of years: the cut never loses one to the rounding of the encoding.
TEST(DateTimeDecode, WholeMillisecondsSurviveTheCut) {
  const TDateTimeParts days[] = {Parts(1, 1, 1), Parts(1850, 6, 1), Parts(1899, 12, 30), Parts(1970, 1, 1),
                                 Parts(2013, 1, 15), Parts(2026, 12, 18), Parts(9999, 12, 31)};
  for (const TDateTimeParts& d : days) {
    // The step of 997 has no common factor with 1000, so each millisecond value from 0 to 999
    // occurs while only about 86660 times a day are tried.
    for (int64_t ms = 0; ms < 86400000; ms += 997) {
      TDateTimeParts p = d;
      p.Millisecond = int(ms % 1000);
      p.Second = int(ms / 1000 % 60);
      p.Minute = int(ms / 60000 % 60);
      p.Hour = int(ms / 3600000);
      // A double near the year 9999 has steps of about 0.04 ms, so an encoded millisecond can lie
      // just below its exact value. A plain cut would then return the millisecond before it.
      const TDateTimeParts back = DecodeDateTime(EncodeDateTime(p));
      ASSERT_EQ(back.Year * 10000 + back.Month * 100 + back.Day, p.Year * 10000 + p.Month * 100 + p.Day) << ms;
      ASSERT_EQ(((back.Hour * 60 + back.Minute) * 60 + back.Second) * 1000 + back.Millisecond, ms)
          << p.Year << " at " << ms;
    }
  }
}

TEST(DateTimeToStrX, WritesTheFixedPattern) {
  struct Case {
    TDateTime v;
    const char* text;
  };
  // Below zero the numeric order is not the order in time: -1.25 is 06:00 and -1.75 would be 18:00
  // of the same day, though it is the smaller number. Between -1 and 1 the sign has no effect, so
  // -0.5 and 0.5 both mean noon of the epoch day.
  const Case cases[] = {
      {0, "1899-12-30 00:00:00.000"},
      {EncodeDateTime(Parts(2013, 5, 14, 9, 31, 5, 250)), "2013-05-14 09:31:05.250"},
      {EncodeDateTime(Parts(2, 3, 4, 5, 6, 7, 8)), "0002-03-04 05:06:07.008"},
      {EncodeDateTime(Parts(9999, 12, 31, 23, 59, 59, 999)), "9999-12-31 23:59:59.999"},
      // Before the epoch the integral part is the day and the absolute fraction the time.
      {-1.25, "1899-12-29 06:00:00.000"},
      {-0.5, "1899-12-30 12:00:00.000"},
      {-2.75, "1899-12-28 18:00:00.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeToStrX(c.v), c.text) << c.v;
}

// The appending form must add to the string and not replace it, so a caller can build a longer
// line in one buffer.
TEST(DateTimeToStrX, AppendKeepsWhatIsThere) {
  std::string out = "a=";
  AppendDateTimeToStrX(out, 41408.5);
  out += ";b=";
  AppendDateTimeToStrX(out, 0);
  EXPECT_EQ(out, "a=2013-05-14 12:00:00.000;b=1899-12-30 00:00:00.000");
}

// A fraction of a second is accepted but dropped, so text written by DateTimeToStrX comes back
// without its milliseconds. Seconds may be missing, month, day and hour may have one digit, and
// outer spaces are ignored.
TEST(StrToDateTimeX, ReadsDatesExactToTheSecond) {
  struct Case {
    const char* text;
    const char* expected;  // as written back by DateTimeToStrX
  };
  const Case cases[] = {
      {"2013-05-14 09:31:05.250", "2013-05-14 09:31:05.000"},
      {"2013-05-14T09:31:05.250", "2013-05-14 09:31:05.000"},
      {"2013-05-14 09:31:05", "2013-05-14 09:31:05.000"},
      {"2013-05-14 09:31", "2013-05-14 09:31:00.000"},
      {"2013-05-14", "2013-05-14 00:00:00.000"},
      {"  2013-5-4 9:05:07  ", "2013-05-04 09:05:07.000"},
      {"2012-02-29 23:59:59.999", "2012-02-29 23:59:59.000"},
      {"1899-12-29 06:00:00.000", "1899-12-29 06:00:00.000"},
  };
  for (const Case& c : cases) {
    TDateTime v = -1;
    ASSERT_TRUE(StrToDateTimeX(c.text, v)) << c.text;
    EXPECT_EQ(DateTimeToStrX(v), c.expected) << c.text;
  }
}

// The whole text must match. The year needs four digits, an hour needs its minutes, a fraction may
// only follow seconds, and the separator is a space or a capital 'T'.
TEST(StrToDateTimeX, RejectsTextThatIsNotSuchADate) {
  const char* cases[] = {"",
                         "garbage",
                         "2013",
                         "2013-05",
                         "13-05-14",
                         "2013/05/14",
                         "2013-02-30",
                         "2013-13-01",
                         "2013-05-14 24:00",
                         "2013-05-14 12:60",
                         "2013-05-14 12:30:60",
                         "2013-05-14 12",
                         "2013-05-14 12:30:",
                         "2013-05-14 12:30:05.",
                         "2013-05-14 12:30.250",
                         "2013-05-14x",
                         "2013-05-14 12:30 pm",
                         "2013-05-14t12:30"};
  for (const char* text : cases) {
    TDateTime v = 123;
    EXPECT_FALSE(StrToDateTimeX(text, v)) << text;
    // A refused text leaves the caller's value untouched, so a default set before the call
    // survives.
    EXPECT_EQ(v, 123) << text;
  }
}

// Seconds are the smallest unit shown and the rest is cut: 59.999 seconds stays 59. The century is
// lost, so 1999 shows as 99 and the text cannot be turned back into a full date.
TEST(FormatDateTimeColumn, DayShortMonthTwoDigitYear) {
  struct Case {
    TDateTimeParts p;
    const char* text;
  };
  const Case cases[] = {
      {Parts(2013, 1, 15, 23, 59, 0, 700), "15/Jan/13 23:59:00"},
      {Parts(2013, 1, 5, 9, 31, 5), "05/Jan/13 09:31:05"},
      {Parts(2005, 12, 31, 0, 0, 0), "31/Dec/05 00:00:00"},
      {Parts(1999, 6, 1, 12, 0, 59, 999), "01/Jun/99 12:00:59"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTimeColumn(EncodeDateTime(c.p)), c.text);
}

}  // namespace
}  // namespace lodexa
