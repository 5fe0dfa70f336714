// The event log: the panel's log key, source registration under the shared mutex, the logger's
// event-log sink (LogManager::getEventLog, eventSourceName, reportEvent) and one-shot reports.
#include "base/runtime/eventlog.h"

#include "base/runtime/catchladder.h"
#include "base/runtime/exclusivetask.h"
#include "base/runtime/format.h"
#include "base/runtime/logger.h"
#include "base/runtime/modulename.h"
#include "base/runtime/panelconfig.h"
#include "base/runtime/raise.h"
#include "base/runtime/registry.h"
#include "base/runtime/stringutils.h"
#include "base/security/vaccount.h"

#include <vector>

namespace {

// Writes messages to the Windows event log, either through a handle the LogManager keeps or
// through an EventSource opened for one report. Both ways go through registerEventSource, which
// prepares the registry under a mutex before it asks Windows for the handle. They differ on
// failure: getEventLog and reportEvent of LogManager answer null or false, while
// EventSource::open, its report and reportEventV throw a vexception with their location added. A
// ThreadUnwind passes through both. The functions at the end derive a source name from the
// program's path.
const wchar_t kEventLogKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog";
const wchar_t kSourceKeyPrefix[] = L"System\\CurrentControlSet\\Services\\EventLog\\";
const wchar_t kPanelLog[] = L"Tarvo";
const wchar_t kRegistrationMutex[] = L"{F485C63C-FF60-4c1a-A4BF-A3958C9F3D32}";
const wchar_t kMessageFileValue[] = L"TarvoService";

constexpr DWORD kPanelLogMaxSize = 0x800000;
constexpr DWORD kTypesSupported = 7; // error, warning, information

std::wstring panelMessageFile() {
  return registry::getstr(HKEY_LOCAL_MACHINE, panelConfigKey, kMessageFileValue);
}

// Ends a va_list on every way out.
struct VaListEnd {
  // A reference, so that va_end acts on the very list that va_start set up.
  va_list& args;
  ~VaListEnd() { va_end(args); }
};

// Any level other than 0, 1 and 2, negative ones included, is reported as an error.
WORD eventTypeOfLevel(int level) {
  switch (level) {
    case 0:
      return EVENTLOG_INFORMATION_TYPE;
    case 1:
      return EVENTLOG_WARNING_TYPE;
    case 2:
      return EVENTLOG_SUCCESS;
    default:
      return EVENTLOG_ERROR_TYPE;
  }
}

} // namespace

// An existing key is left alone, so a size or retention changed later on the machine survives; the
// defaults go only into a new log.
void createEventLog(const std::wstring& name) {
  V_TRY {
    const std::wstring key = std::wstring(kEventLogKey) + L"\\" + name;
    if (registry::exists(HKEY_LOCAL_MACHINE, key)) return;
    registry log(HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS, false);
    log.set(L"MaxSize", kPanelLogMaxSize);
    log.set(L"Retention", static_cast<DWORD>(0));
  }
  V_CATCH("createEventLog", format(L"createEventLog(%s)", name.c_str()));
}

// The order matters: the log key first, then the source's values, then the handle. Windows puts
// events of a source it cannot find in the registry into the Application log. An empty messageFile
// selects the one from the panel's configuration.
HANDLE registerEventSource(const std::wstring& source, const std::wstring& messageFile) {
  V_TRY {
    // Every process of the panel registers into the same log: their registry writes must not
    // interleave.
    ExclusiveTask task;
    task.Initialize(kRegistrationMutex, INFINITE);
    createEventLog(kPanelLog);
    // A source name belongs to one log only; one that the Application log already holds gets
    // the panel's prefix.
    std::wstring name = source;
    if (registry::exists(HKEY_LOCAL_MACHINE, std::wstring(kSourceKeyPrefix) + L"Application\\" + source)) {
      name = L"Tarvo:  " + source;
    }
    const std::wstring file = messageFile.empty() ? panelMessageFile() : messageFile;
    {
      registry key(HKEY_LOCAL_MACHINE, std::wstring(kSourceKeyPrefix) + kPanelLog + L"\\" + name, KEY_SET_VALUE, false);
      key.set(L"TypesSupported", kTypesSupported);
      key.set(L"EventMessageFile", file);
    }
    return RegisterEventSourceW(nullptr, name.c_str());
  }
  V_CATCH("registerEventSource", format(L"registerEventSource(%s, %s)", source.c_str(), messageFile.c_str()));
}

const std::wstring& LogManager::eventSourceName() {
  if (m_eventSourceName.empty()) m_eventSourceName = getFileName(moduleName(nullptr));
  return m_eventSourceName;
}

// V_CATCH ends by throwing, so the outer try is what turns a failed registration into null. Its
// first handler keeps a thread's cancellation from being swallowed by the second. The handle is
// stored only on success and then reused.
HANDLE LogManager::getEventLog() {
  if (m_eventSource != nullptr) return m_eventSource;
  try {
    V_TRY {
      const std::wstring file = m_messageFile.empty() ? panelMessageFile() : m_messageFile;
      HANDLE handle = registerEventSource(eventSourceName(), file);
      if (handle == nullptr) {
        raiseOsError(L"RegisterEventSource", GetLastError(), SourceLocation(L"", "LogManager::getEventLog", __LINE__));
      }
      m_eventSource = handle;
    }
    V_CATCH("LogManager::getEventLog", std::wstring());
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
    // No event log for this report; the next one tries again.
    return nullptr;
  }
  return m_eventSource;
}

bool LogManager::reportEvent(int level, const std::wstring& text) {
  try {
    HANDLE handle = getEventLog();
    if (handle == nullptr) return false;
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    // A path that was cut returns MAX_PATH, which would index past the array, so the last element
    // is used instead. After a failure the length is 0 and the string is empty.
    program[length < MAX_PATH ? length : MAX_PATH - 1] = 0;
    LPCWSTR strings[2] = {text.c_str(), program};
    if (ReportEventW(handle, eventTypeOfLevel(level), 0, 1, nullptr, 2, 0, strings, nullptr)) return true;
    // Register again at the next report.
    DeregisterEventSource(handle);
    // Without this reset getEventLog would keep returning the handle just released.
    m_eventSource = nullptr;
    return false;
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
    return false;
  }
}

EventSource::~EventSource() {
  close();
}

// The new source is registered before the old one is closed, so when registerEventSource throws,
// the earlier handle stays in use.
void EventSource::open(const std::wstring& source) {
  V_TRY {
    HANDLE handle = registerEventSource(source, std::wstring());
    close();
    m_handle = handle;
  }
  V_CATCH("EventSource::open", format(L"open(%s)", source.c_str()));
}

void EventSource::close() {
  if (m_handle == nullptr) return;
  DeregisterEventSource(m_handle);
  // Clearing the handle makes a second close, such as the destructor's, do nothing.
  m_handle = nullptr;
}

void EventSource::report(WORD type, const wchar_t* fmt, va_list args) {
  V_TRY {
    std::wstring text;
    vformatString(text, fmt, args);
    VAccount user;
    user.setTokenUser(GetCurrentProcess());
    LPCWSTR strings[2] = {text.c_str(), nullptr};
    ReportEventW(m_handle, type, 0, 1, user.psid(), 2, 0, strings, nullptr);
  }
  V_CATCH("EventSource::report", format(L"report(%d)", static_cast<int>(type)));
}

// The source lives for this one report; the destructor of events closes it, also when report
// throws.
void reportEventV(const std::wstring& source, WORD type, const wchar_t* fmt, va_list args) {
  V_TRY {
    EventSource events;
    events.open(source);
    events.report(type, fmt, args);
  }
  V_CATCH("reportEventV", format(L"reportEvent(%s)", source.c_str()));
}

void reportEvent(const std::wstring& source, WORD type, const wchar_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VaListEnd end{args};
  reportEventV(source, type, fmt, args);
}

// Unlike LogManager::reportEvent, a failure to write the warning reaches the caller as a
// vexception.
void logWarning(const wchar_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VaListEnd end{args};
  reportEventV(programBaseName(), EVENTLOG_WARNING_TYPE, fmt, args);
}

std::wstring moduleFileName(HMODULE module) {
  constexpr DWORD kLongestPath = 32767;
  std::vector<wchar_t> buffer(255);
  DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A path that fills the buffer was cut.
  while (length >= buffer.size() && buffer.size() <= kLongestPath) {
    // The buffer grows from 255 to 512, 1026 and so on up to 32894, the first size above the
    // limit, where the loop stops. If the path still does not fit, the result is empty rather than
    // cut.
    buffer.resize(buffer.size() * 2 + 2);
    length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  }
  if (length >= buffer.size()) return std::wstring();
  std::wstring path(buffer.data(), length);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::wstring fileBaseName(const std::wstring& path) {
  std::wstring name = path;
  for (wchar_t& c : name) {
    if (c == L'/') c = L'\\';
  }
  // The folder goes first, so a dot in a folder name cannot be taken for the extension. Only the
  // last dot counts: "C:\a.b\tool.v2.exe" becomes "tool.v2.exe" and then "tool.v2".
  const std::size_t slash = name.rfind(L'\\');
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  return name;
}

std::wstring programBaseName() {
  return fileBaseName(moduleFileName(nullptr));
}
