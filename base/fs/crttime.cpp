// mktime64: the runtime library's local-time conversion over GetTimeZoneInformation.
#include "base/fs/crttime.h"

#include <windows.h>

namespace {

constexpr long long kLatest = 32535215999LL; // 3000-12-31 23:59:59 UTC

long long floorDiv(long long a, long long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian; month 1-12).
long long daysFromCivil(long long year, long long month, long long day) {
  year -= month <= 2;
  const long long era = floorDiv(year, 400);
  const long long yoe = year - era * 400;
  const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Seconds since 1970 of a local wall-clock time, counted as if it were UTC.
long long wallSeconds(long long year, long long month0, long long day, long long hour, long long minute,
                      long long second) {
  year += floorDiv(month0, 12);
  month0 -= floorDiv(month0, 12) * 12;
  return (daysFromCivil(year, month0 + 1, 1) + day - 1) * 86400 + hour * 3600 + minute * 60 + second;
}

// The wall-clock second at which a transition rule fires in the year: an absolute date when wYear is
// set, else the wDay-th (5: last) wDayOfWeek of wMonth.
long long transitionSeconds(const SYSTEMTIME& rule, long long year) {
  if (rule.wYear != 0) {
    return wallSeconds(rule.wYear, rule.wMonth - 1, rule.wDay, rule.wHour, rule.wMinute, rule.wSecond);
  }
  const long long first = daysFromCivil(year, rule.wMonth, 1);
  const long long firstWeekday = (first % 7 + 7 + 4) % 7; // 1970-01-01 was a Thursday
  long long day = 1 + (rule.wDayOfWeek - firstWeekday + 7) % 7 + 7 * (rule.wDay - 1);
  const long long length =
      daysFromCivil(rule.wMonth == 12 ? year + 1 : year, rule.wMonth == 12 ? 1 : rule.wMonth + 1, 1) - first;
  while (day > length) day -= 7;
  return (first + day - 1) * 86400 + rule.wHour * 3600 + rule.wMinute * 60 + rule.wSecond;
}

bool inDaylightTime(const TIME_ZONE_INFORMATION& zone, long long local, long long year) {
  const long long start = transitionSeconds(zone.DaylightDate, year);
  const long long end = transitionSeconds(zone.StandardDate, year);
  // Southern zones have their daylight period across the turn of the year.
  return start < end ? (local >= start && local < end) : (local >= start || local < end);
}

} // namespace

namespace crt {

long long mktime64(const std::tm& time) {
  TIME_ZONE_INFORMATION zone{};
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return -1;
  return mktime64(time, zone);
}

long long mktime64(const std::tm& time, const TIME_ZONE_INFORMATION& zone) {
  const long long local =
      wallSeconds(1900LL + time.tm_year, time.tm_mon, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  long long offset = zone.Bias * 60LL;
  if (zone.StandardDate.wMonth != 0) offset += zone.StandardBias * 60LL;
  const bool hasDaylight = zone.DaylightDate.wMonth != 0 && zone.DaylightBias != 0;
  bool daylight = false;
  if (hasDaylight) {
    if (time.tm_isdst > 0) {
      daylight = true;
    } else if (time.tm_isdst < 0) {
      long long days = floorDiv(local, 86400);
      // The year of the wall-clock date decides which year's rules apply.
      long long year = 1970 + floorDiv(days * 400, 146097);
      while (daysFromCivil(year, 1, 1) > days) --year;
      while (daysFromCivil(year + 1, 1, 1) <= days) ++year;
      daylight = inDaylightTime(zone, local, year);
    }
  }
  if (daylight) offset += (zone.DaylightBias - (zone.StandardDate.wMonth != 0 ? zone.StandardBias : 0)) * 60LL;
  const long long result = local + offset;
  if (result < 0 || result > kLatest) return -1;
  return result;
}

} // namespace crt
