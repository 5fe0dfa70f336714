// Process and thread liveness read from /proc.
#include "threads/process_life.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace winsim {

std::uint64_t processStartTime(DWORD processId) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/stat", static_cast<unsigned>(processId));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char buffer[1024];
  std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  // The command name may hold blanks and parentheses: fields are counted after the last ')'.
  const char* p = std::strrchr(buffer, ')');
  if (p == nullptr) return 0;
  ++p;
  // Field 3 (state) follows; the start time is field 22.
  char state = 0;
  for (int field = 3; field < 22 && *p != '\0'; ++field) {
    while (*p == ' ') ++p;
    if (field == 3) state = *p;
    while (*p != ' ' && *p != '\0') ++p;
  }
  if (state == 'Z' || state == 'X') return 0; // a zombie runs no more
  while (*p == ' ') ++p;
  return std::strtoull(p, nullptr, 10);
}

std::uint64_t ownStartTime() {
  static const std::uint64_t value = processStartTime(static_cast<DWORD>(getpid()));
  return value;
}

bool processAlive(DWORD processId, std::uint64_t startTime) {
  if (processId == static_cast<DWORD>(getpid())) return startTime == 0 || startTime == ownStartTime();
  std::uint64_t now = processStartTime(processId);
  return now != 0 && (startTime == 0 || now == startTime);
}

bool threadAlive(DWORD processId, DWORD threadId) {
  char path[80];
  std::snprintf(path, sizeof path, "/proc/%u/task/%u/stat", static_cast<unsigned>(processId),
                static_cast<unsigned>(threadId));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char buffer[512];
  std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  // An ended thread of a process nobody has reaped yet is still listed, as a zombie.
  const char* p = std::strrchr(buffer, ')');
  if (p == nullptr) return false;
  while (*++p == ' ') {
  }
  return *p != 'Z' && *p != 'X' && *p != '\0';
}

DWORD processOfThread(DWORD threadId) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/status", static_cast<unsigned>(threadId));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char line[256];
  DWORD tgid = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "Tgid:", 5) == 0) {
      tgid = static_cast<DWORD>(std::strtoul(line + 5, nullptr, 10));
      break;
    }
  }
  std::fclose(f);
  // /proc/<tid> of a thread answers for its process; make sure the thread itself is listed.
  return tgid != 0 && threadAlive(tgid, threadId) ? tgid : 0;
}

} // namespace winsim
