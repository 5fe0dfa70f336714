// A command's answer goes through the logger like every other text of the process.
#include "dirwarden/output/commandoutput.h"

#include <cstdarg>

#include "base/runtime/logger.h"

void commandOutput(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  logMessageV(2, format, args);
  va_end(args);
}
