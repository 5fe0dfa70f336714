// commandOutput: a command's printf-style answer, through the logger at level 2.
#pragma once

// On the console as UTF-8; on the event log only while "Debug" is on.
void commandOutput(const wchar_t* format, ...);
