// LogManager, the process's logger with its console and event-log sinks, the Debug switches and
// V_CATCH_LOG, the catch ladder of code that must not throw.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

#include "base/runtime/catchladder.h"
#include "base/runtime/vexception.h"

// Levels: 0 diagnostics, 1 warnings, 2 command output, 3 errors (4 and 5 behave like 3).
class LogManager {
public:
  // The module's logger, made on first use and destroyed after every other exit clean-up; the
  // first one of the process builds the switch block.
  static LogManager& getInstance();

  // An exception: the event log gets its full text; the console its message, or its full text
  // while "Debug" is on or when the event log refused it. Never throws.
  void log(int level, const vexception& e);
  // A formatted text to the sinks that are on for the level. Never throws.
  void logFormat(int level, const wchar_t* format, va_list args);
  // The console sink: a line feed before every message but the process's first, the text as
  // UTF-8, nothing after it. Never throws.
  void writeConsole(int level, const std::wstring& text);

  // The event-log sink. Never throw; reportEvent answers whether the event was written.
  bool reportEvent(int level, const std::wstring& text);
  HANDLE getEventLog();
  const std::wstring& eventSourceName();

  LogManager(const LogManager&) = delete;
  LogManager& operator=(const LogManager&) = delete;

private:
  LogManager();
  ~LogManager();
  static void destroyInstance();

  HANDLE m_eventSource = nullptr; // registered on the first report
  std::wstring m_eventSourceName; // the program's file name once first needed
  std::wstring m_messageFile;     // empty: the registration reads it from the registry
};

// The usual entry: a formatted text at a level.
void logMessage(int level, const wchar_t* format, ...);
void logMessageV(int level, const wchar_t* format, va_list args);

// The registry switch "Debug" of the panel's Config key, read on every sixteenth question.
bool isDebugEnabled();
// The registry string "DebugUtilExec" of the panel's Config key is exactly "true".
bool isDebugUtilExecEnabled();
// Fills the switch block in slot 0 of the execution context: console on for levels 2 to 5,
// event log on for 3 to 5 and, while "Debug" is on, for 0 to 2.
void initLogSwitches();

namespace logswitch {
// Bytes of the 13-byte switch block.
constexpr int consoleBase = 0;
constexpr int eventLogBase = 6;
constexpr int consoleStarted = 12;
constexpr std::size_t blockSize = 13;
// The block of the process (13 zero bytes, all sinks off, when nobody has built it yet).
unsigned char* block();
} // namespace logswitch

namespace vladder {
// Called inside a catch block: logs the exception being handled at level 3 as the catch ladder
// would have thrown it. Never throws.
void logCurrentException(const char* function, int line, LazyContext context);
} // namespace vladder

// The form for destructors, logging paths and top levels, which must not throw. A cancellation
// unwind that reaches it stops here: the thread's request stays pending, so the next cancellation
// point the thread opens or closes ends it.
#define V_CATCH_LOG(function, context)                                                      \
  catch (const ThreadCancelation::ThreadUnwind&) {                                          \
  }                                                                                         \
  catch (...) {                                                                             \
    auto vLadderContext_ = [&]() -> std::wstring { return (context); };                     \
    ::vladder::logCurrentException((function), __LINE__, ::vladder::lazy(vLadderContext_)); \
  }
