// Debugger presence is a tracer on the process (TracerPid of /proc/self/status); debugger output
// goes to standard error while one is attached and nowhere otherwise.
#include <windows.h>

#include "core/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {

BOOL WINAPI IsDebuggerPresent() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return FALSE;
  char line[256];
  BOOL traced = FALSE;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      traced = std::strtol(line + 10, nullptr, 10) != 0 ? TRUE : FALSE;
      break;
    }
  }
  std::fclose(f);
  return traced;
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString == nullptr || !IsDebuggerPresent()) return;
  std::fputs(lpOutputString, stderr);
  std::fflush(stderr);
}

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
  if (lpOutputString == nullptr || !IsDebuggerPresent()) return;
  std::string text = winsim::utf16ToUtf8(std::wstring_view(lpOutputString, winsim::wideLength(lpOutputString)));
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

} // extern "C"
