// Whether a process or thread of the machine still runs, robust against reused ids.
#pragma once

#include <windows.h>

#include <cstdint>

namespace winsim {

// When a process started (clock ticks since boot), or 0 when no such process runs.
std::uint64_t processStartTime(DWORD processId);
// This process's start time (read once).
std::uint64_t ownStartTime();
// Whether the process that started at that time still runs under that id.
bool processAlive(DWORD processId, std::uint64_t startTime);
// Whether a thread of a process still runs.
bool threadAlive(DWORD processId, DWORD threadId);
// The process a thread id belongs to, or 0 when no such thread runs.
DWORD processOfThread(DWORD threadId);

} // namespace winsim
