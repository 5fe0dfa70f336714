// fileTimeToLocalTime and daylightState.
#include "base/fs/filetimes.h"

#include <ctime>

#include "base/fs/crttime.h"
#include "base/runtime/raise.h"

// Converts a file time to seconds since 1970 by way of local calendar fields. fileTimeToLocalTime
// splits the time, marks it with the answer of daylightState and lets crt::mktime64 take the
// offset out again.
int daylightState() {
  TIME_ZONE_INFORMATION zone;
  const DWORD state = GetTimeZoneInformation(&zone);
  switch (state) {
    case TIME_ZONE_ID_UNKNOWN:
      return -1;
    case TIME_ZONE_ID_STANDARD:
      return 0;
    case TIME_ZONE_ID_DAYLIGHT:
      return 1;
    case TIME_ZONE_ID_INVALID:
      raiseError(L"Unable to get time zone information", GetLastError());
    default:
      raiseError(L"Unable to get time zone information", 0);
  }
}

long long fileTimeToLocalTime(const FILETIME& time) {
  FILETIME local;
  SYSTEMTIME parts;
  if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &parts)) {
    raiseError(L"Unable to convert file time to system time", GetLastError());
  }
  std::tm broken{};
  broken.tm_sec = parts.wSecond;
  broken.tm_min = parts.wMinute;
  broken.tm_hour = parts.wHour;
  broken.tm_mday = parts.wDay;
  // std::tm counts months from 0 and years from 1900: March 2024 is 2 and 124.
  broken.tm_mon = parts.wMonth - 1;
  broken.tm_year = parts.wYear - 1900;
  broken.tm_wday = parts.wDayOfWeek;
  // FileTimeToLocalFileTime applies the offset in force now, whatever the file's date, so the
  // present state must be used to undo it. Deciding by date could shift a July time read in
  // January by an hour.
  broken.tm_isdst = daylightState();
  return crt::mktime64(broken);
}
