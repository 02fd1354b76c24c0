/*
 * Checks the conversion between Unix seconds and local date-times held as a double, where the
 * whole part counts days and the fraction is the time of day. Expected values come from two
 * independent sources: calendar fields worked out by hand, and the C library asked for one second
 * at a time. Converted offsets are cached, so each change of TZ must be followed by tzset and a
 * cache reset, as UseZone does. Several loops run twice, to compare freshly computed results with
 * cached ones.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace lodexa {
namespace {

constexpr double kSecond = 1.0 / 86400;
constexpr int64_t kJan15_2013Utc = 1358208000;     // 2013-01-15 00:00:00 UTC
constexpr int64_t kBerlinSpring2013 = 1364691600;  // 2013-03-31 01:00:00 UTC, clocks jump 02:00 -> 03:00

// Date-time of a local wall-clock reading, worked out from the calendar fields alone.
double Expected(int64_t utcMidnight, int hours, int minutes, int seconds) {
  // utcMidnight must be a multiple of 86400. For 1373846400 the division gives day 15901, plus
  // 25569 is 41470, and 12:00:00 adds 0.5.
  return static_cast<double>(utcMidnight / 86400 + 25569) + (hours * 3600 + minutes * 60 + seconds) * kSecond;
}

// Reference conversion straight from the C library, one second at a time.
double ExactReference(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  localtime_r(&t, &parts);
  // timegm reads the local fields as if they were UTC, which leaves the zone offset in the result.
  // In Berlin 1373889600 reads 14:00, so timegm returns 1373896800, two hours more.
  return static_cast<double>(timegm(&parts)) / 86400 + 25569;
}

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Restoring the variable is not enough: the C library must read it again, and offsets cached
    // for the last zone would otherwise reach the next test.
    tzset();
    ResetLocalTimeCache();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    // localtime_r is not required to look at TZ by itself, hence the explicit tzset. The cache is
    // cleared last, once the new zone is in force.
    tzset();
    ResetLocalTimeCache();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(LocalTimeTest, KnownValuesInSeveralZones) {
  struct Case {
    const char* Zone;
    int64_t Unix;
    double Want;
  };
  // The first three rows are local midnight of the same day in three zones, so all give 15720 +
  // 25569 = 41289. The last row lies before 1970 and must count down to 25568.
  const Case cases[] = {
      {"UTC", kJan15_2013Utc, 41289.0},
      {"Europe/Berlin", kJan15_2013Utc - 3600, 41289.0},              // winter: UTC+1
      {"Asia/Kolkata", kJan15_2013Utc - 19800, 41289.0},              // UTC+5:30
      {"UTC", 1373889600, Expected(1373846400, 12, 0, 0)},            // 2013-07-15 12:00 UTC
      {"Europe/Berlin", 1373889600, Expected(1373846400, 14, 0, 0)},  // summer: UTC+2
      {"Asia/Kolkata", 1373889600, Expected(1373846400, 17, 30, 0)},
      {"UTC", 0, 25569.0},
      {"UTC", -86400, 25568.0},
  };
  for (const Case& c : cases) {
    UseZone(c.Zone);
    EXPECT_DOUBLE_EQ(UnixToLocalDateTime(c.Unix, 0), c.Want) << c.Zone << " " << c.Unix;
  }
}

TEST_F(LocalTimeTest, NanosecondsAddAFractionOfASecond) {
  UseZone("Asia/Kolkata");
  const double whole = UnixToLocalDateTime(kJan15_2013Utc, 0);
  // The tolerance of 1e-10 days is about 9 microseconds. A double near 41289 has steps of roughly
  // 0.6 microseconds, so exact equality cannot be asked for.
  EXPECT_NEAR(UnixToLocalDateTime(kJan15_2013Utc, 500000000) - whole, 0.5 * kSecond, 1e-10);
  EXPECT_NEAR(UnixToLocalDateTime(kJan15_2013Utc, 999999999) - whole, kSecond, 1e-10);
}

TEST_F(LocalTimeTest, SecondsAroundTheSpringSwitchInBerlin) {
  UseZone("Europe/Berlin");
  const int64_t midnight = kBerlinSpring2013 - 3600;  // 2013-03-31 00:00 UTC
  struct Case {
    int64_t Unix;
    int H, M, S;
  };
  // One second after 01:59:59 the clock reads 03:00:00. The last two rows lie on either side of a
  // quarter-hour mark after the change.
  const Case cases[] = {
      {kBerlinSpring2013 - 3601, 0, 59, 59}, {kBerlinSpring2013 - 1, 1, 59, 59},
      {kBerlinSpring2013, 3, 0, 0},          {kBerlinSpring2013 + 1, 3, 0, 1},
      {kBerlinSpring2013 + 899, 3, 14, 59},  {kBerlinSpring2013 + 900, 3, 15, 0},
  };
  // Twice: the first pass fills the offset cache, the second reads from it.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      EXPECT_DOUBLE_EQ(UnixToLocalDateTime(c.Unix, 0), Expected(midnight, c.H, c.M, c.S))
          << "pass " << pass << " at " << c.Unix;
    }
  }
}

TEST_F(LocalTimeTest, SwitchInsideAQuarterHourUsesTheExactOffsetPerSecond) {
  // A rule whose change falls at 02:07:30 local standard time, mid-way through a cached span.
  UseZone("XST-1XDT,M3.5.0/2:07:30,M10.5.0/3");
  // 450 seconds is half of a quarter hour: 01:07:30 UTC, which is 02:07:30 in standard time. One
  // offset for the whole quarter would be wrong for one of its halves.
  const int64_t change = kBerlinSpring2013 + 450;
  const int64_t midnight = kBerlinSpring2013 - 3600;
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(change - 1, 0), Expected(midnight, 2, 7, 29));
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(change, 0), Expected(midnight, 3, 7, 30));
  // Two hours to each side in steps of 13 seconds. As 13 does not divide 900, the samples fall on
  // ever different places within the quarter hours.
  for (int64_t s = change - 7200; s <= change + 7200; s += 13) {
    ASSERT_DOUBLE_EQ(UnixToLocalDateTime(s, 0), ExactReference(s)) << "at " << s;
  }
}

TEST_F(LocalTimeTest, AgreesWithTheCLibraryAcrossYearsAndZones) {
  for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Kolkata", "America/St_Johns"}) {
    UseZone(zone);
    // A stride that is no multiple of the span, from 1950 to 2050, twice to hit filled cache slots.
    for (int pass = 0; pass < 2; ++pass) {
      // The step is 606037 seconds, which leaves 337 when divided by 900, so the position within a
      // quarter hour shifts with each sample. ASSERT stops at the first mismatch instead of
      // printing thousands.
      for (int64_t s = -631152000; s < 2524608000; s += 86400 * 7 + 1237) {
        ASSERT_DOUBLE_EQ(UnixToLocalDateTime(s, 0), ExactReference(s)) << zone << " at " << s;
      }
    }
  }
}

TEST_F(LocalTimeTest, RoundTripThroughLocalDateTimeToUnix) {
  // No sample lies in the hour that is repeated in autumn. A local reading there stands for two
  // instants and could not be turned back with certainty.
  const int64_t samples[] = {
      0,          86399,       kJan15_2013Utc, kBerlinSpring2013 - 1, kBerlinSpring2013, 1373889600,
      1700000000, -1000000000, 4102444800};
  for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Kolkata"}) {
    UseZone(zone);
    for (int64_t s : samples) {
      EXPECT_EQ(LocalDateTimeToUnix(UnixToLocalDateTime(s, 0)), s) << zone << " " << s;
      // A fraction of a second does not move the result to the next second.
      EXPECT_EQ(LocalDateTimeToUnix(UnixToLocalDateTime(s, 999000000)), s) << zone << " " << s;
    }
  }
  UseZone("Europe/Berlin");
  // A round trip would hide equal errors in both directions, so one value is also checked on its
  // own: midnight in Berlin is 23:00 UTC of the day before.
  EXPECT_EQ(LocalDateTimeToUnix(41289.0), kJan15_2013Utc - 3600);
}

TEST_F(LocalTimeTest, BackToUnixCutsTheFractionOfTheLastSecond) {
  UseZone("Europe/Berlin");
  // A time 0.4 ms before midnight stays in the last second of its day.
  const std::pair<int64_t, uint32_t> cases[] = {
      {kJan15_2013Utc + 86399 - 3600, 999600000}, {kJan15_2013Utc, 999990000}, {kJan15_2013Utc, 500000000},
      {-1000000000, 999600000}, {1700000000, 1000000}};
  // Rounding to the nearest second would push the .9996 cases one too far, in the first case into
  // the next day. The case of 1 ms guards the other side: it must not slip back to the second
  // before.
  for (const auto& [seconds, nanoseconds] : cases)
    EXPECT_EQ(LocalDateTimeToUnix(UnixToLocalDateTime(seconds, nanoseconds)), seconds) << seconds << "." << nanoseconds;
}

TEST_F(LocalTimeTest, UnconvertibleTimesGiveZero) {
  UseZone("UTC");
  // The year of such a time does not fit the int field of struct tm, so the C library cannot
  // convert it.
  EXPECT_EQ(UnixToLocalDateTime(INT64_MAX, 0), 0.0);
  EXPECT_EQ(UnixToLocalDateTime(INT64_MIN, 0), 0.0);
  // 0 is also the proper answer for the start of 1970 in UTC, so a caller cannot tell failure from
  // that instant by the result.
  EXPECT_EQ(LocalDateTimeToUnix(NAN), 0);
  EXPECT_EQ(LocalDateTimeToUnix(INFINITY), 0);
}

TEST_F(LocalTimeTest, NowAndTodayFollowTheClock) {
  UseZone("Asia/Kolkata");
  // The clock is read before and after, so the values in between have firm bounds however slowly
  // the test runs.
  const int64_t before = time(nullptr);
  const double now = NowLocal();
  const double today = TodayLocal();
  const int64_t after = time(nullptr);
  EXPECT_GE(now, UnixToLocalDateTime(before, 0));
  // `after` has lost its fraction of a second while `now` has one, hence the bound at the next
  // full second.
  EXPECT_LT(now, UnixToLocalDateTime(after + 1, 0));
  EXPECT_EQ(today, std::floor(today));
  // Today is compared with a range because midnight may pass between the two readings.
  EXPECT_GE(today, std::floor(UnixToLocalDateTime(before, 0)));
  EXPECT_LE(today, std::floor(UnixToLocalDateTime(after, 0)));
}

}  // namespace
}  // namespace lodexa
