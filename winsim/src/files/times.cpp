// File times: the system clock, calendar conversions, and the local time zone of the host.
#include "files/meta.h"
#include "files/state.h"

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

using namespace winsim::files;

namespace {

// Converts between the system clock, FILETIME ticks of 100 ns and calendar fields with integer
// arithmetic of its own, and asks the host's C library only for local offsets and daylight state.
// Calendar conversions pass through a day count relative to 1970; local conversions shift the
// ticks by the offset in force now. The zone description is shared by the process and rebuilt
// under a lock when TZ changes, so currentZone has to run before a local time is read.
constexpr std::int64_t kTicksPerSecond = 10000000;
// The ticks from 1601-01-01 to 1970-01-01: 134774 days of 86400 seconds.
constexpr std::int64_t kEpochDifference = 116444736000000000ll;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted to round down: -1 gives era -1,
  // not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // (153 * month + 2) / 5 is the number of days before a month counted from March: April is month
  // 1 and gives 31. For 2000-03-01 era is 5 and both doy and doe are 0, so the result is 5 *
  // 146097 - 719468 = 11017.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the last day of an era, doe 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399, and the steps below give 29 February; without the last
  // term the year would come out as 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool leap(unsigned y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

struct ZoneRules;
const ZoneRules& currentZone();

// The host zone's offset from UTC, in seconds, at a UTC moment.
long offsetAt(std::int64_t unixSeconds) {
  currentZone(); // a changed TZ is read again first
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// The offset in force now, in FILETIME ticks: Windows converts every date with it, not with the
// one in force at that date.
std::int64_t currentBiasTicks() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return offsetAt(now.tv_sec) * kTicksPerSecond;
}

// The host zone as Windows describes it: the standard bias and, for a zone with daylight time, the
// two yearly transitions as "n-th weekday of the month" rules (5: the last), each at the wall-clock
// time in force before it. Found once per value of TZ by watching the host's local time over the
// current year.
struct ZoneRules {
  TIME_ZONE_INFORMATION info{};
  bool hasDaylight = false;
};

void ruleOf(std::int64_t instant, long offsetBefore, SYSTEMTIME& rule) {
  // The rule needs the wall clock as it stood before the change. 2024-03-31 01:00 UTC with an
  // offset of 3600 becomes Sunday 02:00 on the 31st.
  const std::int64_t wall = instant + offsetBefore;
  std::int64_t days = wall / 86400;
  std::int64_t secOfDay = wall % 86400;
  if (secOfDay < 0) {
    secOfDay += 86400;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  static const unsigned monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned length = monthDays[m - 1] + (m == 2 && leap(static_cast<unsigned>(y)) ? 1 : 0);
  // The year stays 0, which in TIME_ZONE_INFORMATION marks a yearly rule instead of a fixed date.
  rule = SYSTEMTIME{};
  rule.wMonth = static_cast<WORD>(m);
  rule.wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7);
  // A day with no same weekday after it in the month counts as the last: in a 31-day month the
  // 25th gives 5, the 24th gives 4 and the 10th gives 2.
  rule.wDay = static_cast<WORD>(d + 7 > length ? 5 : (d - 1) / 7 + 1);
  rule.wHour = static_cast<WORD>(secOfDay / 3600);
  rule.wMinute = static_cast<WORD>(secOfDay / 60 % 60);
  rule.wSecond = static_cast<WORD>(secOfDay % 60);
}

ZoneRules computeZone() {
  ZoneRules zone;
  time_t now = time(nullptr);
  struct tm today;
  gmtime_r(&now, &today);
  const std::int64_t start = daysFromCivil(today.tm_year + 1900, 1, 1) * 86400;
  // Calls localtime_r directly: currentZone holds its mutex while this runs, so going through
  // offsetAt would lock it a second time.
  auto isDst = [](std::int64_t t, long& offset) {
    time_t value = static_cast<time_t>(t);
    struct tm local;
    localtime_r(&value, &local);
    offset = local.tm_gmtoff;
    return local.tm_isdst > 0;
  };
  long offset = 0;
  bool previous = isDst(start, offset);
  // A zone that starts the year in daylight time, as in the southern hemisphere, learns its
  // standard offset from the first sampled day without it.
  long standardOffset = previous ? 0 : offset, daylightOffset = previous ? offset : 0;
  bool haveStandard = !previous;
  std::int64_t toDaylight = 0, toStandard = 0;
  for (int day = 1; day <= 366; ++day) {
    const std::int64_t t = start + day * 86400ll;
    long o = 0;
    const bool dst = isDst(t, o);
    if (dst) daylightOffset = o;
    if (!dst && !haveStandard) {
      standardOffset = o;
      haveStandard = true;
    }
    if (dst != previous) {
      // The exact second within the day.
      std::int64_t lo = t - 86400, hi = t;
      while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        long ignored = 0;
        (isDst(mid, ignored) == previous ? lo : hi) = mid;
      }
      (dst ? toDaylight : toStandard) = hi;
    }
    previous = dst;
  }
  // With daylight time on every sampled day, the offset at the start of the year serves as the
  // standard one.
  if (!haveStandard) isDst(start, standardOffset);
  // Windows counts the minutes to add to local time to reach UTC, so the sign flips: an offset of
  // 3600 seconds gives -60.
  zone.info.Bias = static_cast<LONG>(-standardOffset / 60);
  auto put = [](WCHAR* out, const char* text) {
    // Stopping at 31 leaves the last of the 32 characters zero, as info was zeroed at the start.
    for (int i = 0; text != nullptr && text[i] != 0 && i < 31; ++i) out[i] = static_cast<unsigned char>(text[i]);
  };
  put(zone.info.StandardName, tzname[0]);
  put(zone.info.DaylightName, tzname[1]);
  // One transition alone makes no pair of rules; the dates then stay zero and the zone counts as
  // having no daylight time.
  if (toDaylight != 0 && toStandard != 0) {
    zone.hasDaylight = true;
    // Relative to Bias: offsets of 7200 and 3600 seconds give -60. Each rule below takes the
    // offset of the other period, the one that is ending.
    zone.info.DaylightBias = static_cast<LONG>(-(daylightOffset - standardOffset) / 60);
    ruleOf(toDaylight, standardOffset, zone.info.DaylightDate);
    ruleOf(toStandard, daylightOffset, zone.info.StandardDate);
  }
  return zone;
}

const ZoneRules& currentZone() {
  static std::mutex lock;
  // Neither marker is a usual TZ value: the first forces a computation on the first call, the
  // second stands for an unset variable.
  static std::string key = "\x01";
  static ZoneRules zone;
  std::lock_guard<std::mutex> guard(lock);
  const char* tz = std::getenv("TZ");
  const std::string now = tz == nullptr ? std::string("\x02") : std::string(tz);
  if (now != key) {
    tzset();
    zone = computeZone();
    key = now;
  }
  return zone;
}

} // namespace

extern "C" {

void WINAPI GetSystemTimeAsFileTime(LPFILETIME out) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  *out = toFileTime(fileTimeOf(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec)));
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (ft == nullptr || st == nullptr) return succeed(ERROR_INVALID_PARAMETER);
  const std::uint64_t ticks = fromFileTime(*ft);
  // Values above the signed range are refused, so the cast below keeps them positive.
  if (ticks > 0x7FFFFFFFFFFFFFFFull) return succeed(ERROR_INVALID_PARAMETER);
  const std::int64_t sinceUnix = static_cast<std::int64_t>(ticks) - kEpochDifference;
  std::int64_t seconds = sinceUnix / kTicksPerSecond;
  std::int64_t rest = sinceUnix % kTicksPerSecond;
  // Moments before 1970 are negative and must round down. One tick before 1970 gives rest 9999999
  // and second -1, then day -1 and second 86399: 1969-12-31 23:59:59.999.
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  std::int64_t days = seconds / 86400;
  std::int64_t secOfDay = seconds % 86400;
  if (secOfDay < 0) {
    secOfDay += 86400;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
  st->wHour = static_cast<WORD>(secOfDay / 3600);
  st->wMinute = static_cast<WORD>(secOfDay / 60 % 60);
  st->wSecond = static_cast<WORD>(secOfDay % 60);
  st->wMilliseconds = static_cast<WORD>(rest / 10000);
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  if (st == nullptr || ft == nullptr) return succeed(ERROR_INVALID_PARAMETER);
  static const unsigned monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes monthDays. wDayOfWeek is not looked at, and a leap
  // second of 60 is refused.
  if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > monthDays[st->wMonth - 1] + (st->wMonth == 2 && leap(st->wYear) ? 1 : 0) || st->wHour > 23 ||
      st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    return succeed(ERROR_INVALID_PARAMETER);
  }
  const std::int64_t days = daysFromCivil(st->wYear, st->wMonth, st->wDay);
  const std::int64_t seconds = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
  *ft = toFileTime(
      static_cast<std::uint64_t>(seconds * kTicksPerSecond + st->wMilliseconds * 10000ll + kEpochDifference));
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
  if (ft == nullptr || local == nullptr) return succeed(ERROR_INVALID_PARAMETER);
  *local = toFileTime(static_cast<std::uint64_t>(static_cast<std::int64_t>(fromFileTime(*ft)) + currentBiasTicks()));
  return TRUE;
}

// Undoes FileTimeToLocalFileTime as long as the current offset is the same at both calls.
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) {
  if (ft == nullptr || local == nullptr) return succeed(ERROR_INVALID_PARAMETER);
  *ft = toFileTime(static_cast<std::uint64_t>(static_cast<std::int64_t>(fromFileTime(*local)) - currentBiasTicks()));
  return TRUE;
}

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  // Comes before localtime_r below, because it applies a changed TZ.
  const ZoneRules& zone = currentZone();
  *info = zone.info;
  if (!zone.hasDaylight) return TIME_ZONE_ID_UNKNOWN;
  time_t t = time(nullptr);
  struct tm local;
  localtime_r(&t, &local);
  return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
}
