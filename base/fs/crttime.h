// Local broken-down time to seconds since 1970 as the Windows runtime's _mktime64 computes it, over
// the system's time-zone information (the same on both builds).
#pragma once

#include <windows.h>

#include <ctime>

namespace crt {

// tm_isdst > 0 takes the time as daylight time, 0 as standard time, < 0 lets the zone's rules
// decide. Out-of-range fields are carried over (a tm_mday of 32 is the next month). -1 for a result
// before 1970-01-01 00:00 UTC or after 3000-12-31 23:59:59 UTC, or without time-zone information.
// The broken-down time itself is left as it was.
long long mktime64(const std::tm& time);
// The same in the zone given (Bias, StandardBias, DaylightBias and the two transition rules).
long long mktime64(const std::tm& time, const TIME_ZONE_INFORMATION& zone);

} // namespace crt
