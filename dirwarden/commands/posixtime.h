// parsePosixTime: the date stamps of "touch" ([[CC]YY]MMDDhhmm[.ss] and MMDDhhmm[YY]) as seconds
// since 1970-01-01 00:00 UTC.
#pragma once

#include <cstdint>
#include <string>

enum PosixTimeFlags : int {
  PosixTimeLeadingYear = 1,  // a year may precede MMDDhhmm
  PosixTimeTrailingYear = 2, // a year may follow it
  PosixTimeCentury = 4,      // the year may have four digits
  PosixTimeSeconds = 8,      // ".ss" may follow
};

// The stamp read as local time, or -1 when it is malformed, out of range or before 1970.
std::int64_t parsePosixTime(const std::wstring& text, int flags);
