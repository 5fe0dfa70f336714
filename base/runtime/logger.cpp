// The logger: the switch block shared through the execution context, the two sinks, and the
// registry switches "Debug" and "DebugUtilExec".
#include "base/runtime/logger.h"

#include <cstdio>

#include "base/runtime/codepage.h"
#include "base/runtime/executecontext.h"
#include "base/runtime/format.h"
#include "base/runtime/panelconfig.h"
#include "base/runtime/registry.h"
#include "base/runtime/startup.h"

namespace logswitch {

unsigned char* block() {
  ExecuteContext* context = ExecuteContext::getInstance();
  if (context == nullptr) return nullptr;
  auto* bytes = static_cast<unsigned char*>(context->slot(0));
  if (bytes == nullptr) bytes = static_cast<unsigned char*>(context->allocSlot(0, blockSize));
  return bytes;
}

} // namespace logswitch

namespace {

bool sinkOn(int base, int level) {
  if (level < 0 || level > 5) return false;
  unsigned char* bytes = logswitch::block();
  return bytes != nullptr && bytes[base + level] != 0;
}

// Per module, as the switch's state is: the question counter and the last value read.
DWORD debugQuestions = 0;
DWORD debugValue = 0;

} // namespace

void initLogSwitches() {
  unsigned char* bytes = logswitch::block();
  if (bytes == nullptr) return;
  const unsigned char debug = isDebugEnabled() ? 1 : 0;
  const unsigned char console[6] = {0, 0, 1, 1, 1, 1};
  const unsigned char eventLog[6] = {debug, debug, debug, 1, 1, 1};
  for (int i = 0; i < 6; ++i) {
    bytes[logswitch::consoleBase + i] = console[i];
    bytes[logswitch::eventLogBase + i] = eventLog[i];
  }
  bytes[logswitch::consoleStarted] = 0;
}

bool isDebugEnabled() {
  const DWORD question = debugQuestions++;
  if (question % 16 != 0) return debugValue != 0;
  try {
    DWORD value = 0;
    if (registry::lookup(HKEY_LOCAL_MACHINE, panelConfigKey, L"Debug", value, 0) == ERROR_SUCCESS) {
      debugValue = value;
    }
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
    // A value of another type or size counts as off.
    return false;
  }
  return debugValue != 0;
}

bool isDebugUtilExecEnabled() {
  try {
    std::wstring text;
    if (registry::lookup(HKEY_LOCAL_MACHINE, panelConfigKey, L"DebugUtilExec", text, REG_SZ, 0) != ERROR_SUCCESS) {
      return false;
    }
    return text == L"true";
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
    return false;
  }
}

LogManager::LogManager() {
  ExecuteContext* context = ExecuteContext::getInstance();
  // Only the first logger of the process builds the block; later modules find it made.
  if (context != nullptr && context->slot(0) == nullptr) {
    context->allocSlot(0, logswitch::blockSize);
    initLogSwitches();
  }
}

LogManager::~LogManager() {
  if (m_eventSource != nullptr) {
    DeregisterEventSource(m_eventSource);
    m_eventSource = nullptr;
  }
}

namespace {
LogManager* theLogger = nullptr;
} // namespace

void LogManager::destroyInstance() {
  delete theLogger;
  theLogger = nullptr;
}

LogManager& LogManager::getInstance() {
  // Made on first use and destroyed after every other exit clean-up, since those may still log;
  // only the execution context that holds the switch block outlives it. A clean-up that logs
  // after that gets a fresh logger that the ending process never destroys.
  if (theLogger == nullptr) {
    theLogger = new LogManager;
    static const bool registered = (startup::atFinalExit(destroyInstance), true);
    (void)registered;
  }
  return *theLogger;
}

void LogManager::log(int level, const vexception& e) {
  try {
    bool debug = isDebugEnabled();
    if (sinkOn(logswitch::eventLogBase, level)) {
      if (!reportEvent(level, e.fullMessage())) debug = true;
    }
    if (sinkOn(logswitch::consoleBase, level)) writeConsole(level, debug ? e.fullMessage() : e.message());
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
  }
}

void LogManager::logFormat(int level, const wchar_t* format, va_list args) {
  try {
    const std::wstring text = vaformat(format, args);
    if (sinkOn(logswitch::eventLogBase, level)) reportEvent(level, text);
    if (sinkOn(logswitch::consoleBase, level)) writeConsole(level, text);
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
  }
}

void LogManager::writeConsole(int level, const std::wstring& text) {
  try {
    unsigned char* bytes = logswitch::block();
    if (bytes == nullptr) return;
    // Convert first: a text that cannot be converted is not printed, and leaves no line feed.
    const std::string utf8 = cstr(text, CP_UTF8);
    if (bytes[logswitch::consoleStarted] != 0) {
      std::printf("\n");
    } else {
      bytes[logswitch::consoleStarted] = 1;
    }
    std::printf("%s", utf8.c_str());
    std::fflush(stdout);
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
  }
}

void logMessageV(int level, const wchar_t* format, va_list args) {
  LogManager::getInstance().logFormat(level, format, args);
}

void logMessage(int level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  logMessageV(level, format, args);
  va_end(args);
}

namespace vladder {

void logCurrentException(const char* function, int line, LazyContext context) {
  try {
    LogManager::getInstance().log(3, currentAsVexception(function, line, context));
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
  }
}

} // namespace vladder
