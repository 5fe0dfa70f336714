// The date stamps of "touch", read as local time.
#include "dirwarden/commands/posixtime.h"

#include "base/fs/crttime.h"

#include <windows.h>

#include <ctime>

namespace {

// Limited to ASCII digits because pairAt subtracts L'0'; digits of other scripts would give
// meaningless numbers.
bool isDigit(wchar_t c) {
  return c >= L'0' && c <= L'9';
}

// Nothing is checked here: the caller must have made sure that both characters exist and are
// digits.
int pairAt(const std::wstring& text, std::size_t index) {
  return (text[index] - L'0') * 10 + (text[index + 1] - L'0');
}

// The local year is used because it differs from the UTC year for some hours around New Year. A
// failed conversion gives -1, which parsePosixTime treats as a malformed stamp.
int currentLocalYear() {
  FILETIME utc, local;
  SYSTEMTIME now;
  GetSystemTimeAsFileTime(&utc);
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &now)) return -1;
  return now.wYear;
}

// The year of 0, 1 or 2 pairs starting at the index; -1 when they give none.
int yearOf(const std::wstring& digits, std::size_t index, std::size_t pairs, int flags) {
  if (pairs == 0) return currentLocalYear();
  if (pairs == 1) {
    const int yy = pairAt(digits, index);
    // Two digits cover 1969 to 2068: "69" becomes 1969 and "68" becomes 2068.
    return yy >= 69 ? 1900 + yy : 2000 + yy;
  }
  if ((flags & PosixTimeCentury) == 0) return -1;
  const int year = pairAt(digits, index) * 100 + pairAt(digits, index + 2);
  return year >= 1900 ? year : -1;
}

} // namespace

std::int64_t parsePosixTime(const std::wstring& text, int flags) {
  // Without the seconds flag a dot stays in the digits and fails the digit test below.
  const std::size_t dot = (flags & PosixTimeSeconds) != 0 ? text.find(L'.') : std::wstring::npos;
  const std::wstring digits = dot == std::wstring::npos ? text : text.substr(0, dot);
  const std::size_t length = digits.size();
  if (length != 8 && length != 10 && length != 12) return -1;
  for (wchar_t c : digits)
    if (!isDigit(c)) return -1;

  int seconds = 0;
  if (dot != std::wstring::npos) {
    if (text.size() - dot - 1 != 2 || !isDigit(text[dot + 1]) || !isDigit(text[dot + 2])) return -1;
    seconds = pairAt(text, dot + 1);
  }

  // Four pairs are the month, day, hour and minute; what is left is the year. For "202403151230"
  // the length 12 gives 2 year pairs, so with a leading year fields is 4 and the month is read
  // from "03".
  const std::size_t yearPairs = length / 2 - 4;
  std::size_t fields = 0;
  int year = 0;
  if ((flags & PosixTimeLeadingYear) != 0) {
    year = yearOf(digits, 0, yearPairs, flags);
    fields = yearPairs * 2;
  } else {
    if (yearPairs != 0 && (flags & PosixTimeTrailingYear) == 0) return -1;
    // A trailing year starts after the eight fixed digits, so fields stays 0: "0315123024" is 15
    // March 2024, 12:30.
    year = yearOf(digits, 8, yearPairs, flags);
  }
  if (year < 0) return -1;

  const int month = pairAt(digits, fields);
  const int day = pairAt(digits, fields + 2);
  const int hour = pairAt(digits, fields + 4);
  const int minute = pairAt(digits, fields + 6);
  // Hours, minutes and seconds need no lower bound, since two digits cannot be negative. Seconds
  // up to 61 leave room for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || seconds > 61) return -1;

  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = seconds;
  // A negative value leaves it to the conversion to work out whether daylight saving time applies
  // on that date.
  local.tm_isdst = -1;
  // The runtime library's 64-bit conversion: -1 before 1970 and after the year 3000.
  return crt::mktime64(local);
}
