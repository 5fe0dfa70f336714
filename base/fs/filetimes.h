// File times as seconds since 1970: fileTimeToLocalTime and the zone's daylight state.
#pragma once

#include <windows.h>

// Through the local file time and the runtime library's local-time conversion, with the zone's
// daylight state of the moment: the file time's seconds since 1970-01-01 00:00 UTC.
long long fileTimeToLocalTime(const FILETIME& time);
// -1 without daylight saving, 0 in standard time, 1 in daylight time.
int daylightState();
