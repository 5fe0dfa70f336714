// The event log: the panel's log and its sources in the registry, one-shot reports under a named
// source (EventSource, reportEvent, logWarning), and the program's file names.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

// Creates the key of the log under SYSTEM\CurrentControlSet\Services\EventLog, with "MaxSize"
// and "Retention", when it is missing.
void createEventLog(const std::wstring& name);

// Registers the source in the panel's log "Tarvo" (under the shared registration mutex) and
// returns its handle, null when the system refuses. A source that the Application log already
// holds is registered as "Tarvo:  " + source. An empty message file means the "TarvoService"
// value of the panel's Config key.
HANDLE registerEventSource(const std::wstring& source, const std::wstring& messageFile);

// One source handle for one-shot reports; closing (or destroying) deregisters it.
class EventSource {
public:
  EventSource() = default;
  ~EventSource();
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  void open(const std::wstring& source);
  void close();
  // Reports the formatted text with the current token's user; the system's answer is not checked.
  void report(WORD type, const wchar_t* format, va_list args);

  HANDLE handle() const { return m_handle; }

private:
  HANDLE m_handle = nullptr;
};

// Open, report, close: registration and token failures pass on to the caller.
void reportEvent(const std::wstring& source, WORD type, const wchar_t* format, ...);
void reportEventV(const std::wstring& source, WORD type, const wchar_t* format, va_list args);
// A warning under the program's base name.
void logWarning(const wchar_t* format, ...);

// The full path of the module's file (null: the program) with every "/" turned into "\"; empty
// when it does not fit 32,767 characters.
std::wstring moduleFileName(HMODULE module);
// The file name without directory and extension ("C:/dir/prog.exe" gives "prog").
std::wstring fileBaseName(const std::wstring& path);
std::wstring programBaseName();
