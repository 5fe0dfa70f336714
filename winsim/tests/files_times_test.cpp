// File times: the calendar conversions and the system clock.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Each row is converted to calendar fields and back, and the way back must restore the exact tick
// count.
TEST(FilesTimes, CalendarConversions) {
  struct Case {
    // Ticks are 100-nanosecond steps since January 1, 1601, a Monday, with Sunday counted as 0.
    // For 1970 the count is 134774 whole days; that leaves 3 when divided by 7, and Monday plus 3
    // gives 4, Thursday.
    ULONGLONG ticks;
    WORD year, month, dayOfWeek, day, hour, minute, second, milliseconds;
  } cases[] = {
      {0, 1601, 1, 1, 1, 0, 0, 0, 0},
      {116444736000000000ull, 1970, 1, 4, 1, 0, 0, 0, 0},
      {125911584000000000ull, 2000, 1, 6, 1, 0, 0, 0, 0},
      {125963423990000000ull, 2000, 2, 2, 29, 23, 59, 59, 0},
      {132539760001230000ull, 2021, 1, 5, 1, 12, 0, 0, 123},
  };
  for (const auto& c : cases) {
    // FILETIME holds the low half first: the first cast keeps the lower 32 bits, the shift
    // supplies the upper ones.
    FILETIME ft{static_cast<DWORD>(c.ticks), static_cast<DWORD>(c.ticks >> 32)};
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << c.ticks;
    EXPECT_EQ(c.year, st.wYear) << c.ticks;
    EXPECT_EQ(c.month, st.wMonth) << c.ticks;
    EXPECT_EQ(c.dayOfWeek, st.wDayOfWeek) << c.ticks;
    EXPECT_EQ(c.day, st.wDay) << c.ticks;
    EXPECT_EQ(c.hour, st.wHour) << c.ticks;
    EXPECT_EQ(c.minute, st.wMinute) << c.ticks;
    EXPECT_EQ(c.second, st.wSecond) << c.ticks;
    EXPECT_EQ(c.milliseconds, st.wMilliseconds) << c.ticks;
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
    EXPECT_EQ(ft.dwLowDateTime, back.dwLowDateTime);
    EXPECT_EQ(ft.dwHighDateTime, back.dwHighDateTime);
  }
  // Day 32 is out of range for any month; the zero before it is the weekday.
  SYSTEMTIME bad{2021, 1, 0, 32, 0, 0, 0, 0};
  FILETIME out;
  SetLastError(0);
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &out));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  bad = SYSTEMTIME{2021, 13, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &out));
  // The top bit of the 64-bit value is set, which is beyond what the conversion accepts.
  FILETIME tooLate{0xFFFFFFFF, 0x80000000};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
}

TEST(FilesTimes, SystemClockAndLocalRoundTrip) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&now, &st));
  // A lower bound only, so the test keeps passing as the clock moves on.
  EXPECT_GE(st.wYear, 2024);
  FILETIME local, back;
  // The zone's offset is applied and then taken away again, so the result must match to the tick
  // in any time zone.
  ASSERT_TRUE(FileTimeToLocalFileTime(&now, &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(now.dwLowDateTime, back.dwLowDateTime);
  EXPECT_EQ(now.dwHighDateTime, back.dwHighDateTime);
  TIME_ZONE_INFORMATION zone;
  // Any other result is acceptable, since it depends on the zone and the season.
  EXPECT_NE(TIME_ZONE_ID_INVALID, GetTimeZoneInformation(&zone));
}

} // namespace
