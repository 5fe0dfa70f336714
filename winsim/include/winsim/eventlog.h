// The event log API (RegisterEventSourceW, ReportEventW, DeregisterEventSource), and winsim's own
// reader of the stored records.
#pragma once

#include "winsim/types.h"

// The same typedef as the security family's (a repeated identical typedef is allowed).
typedef PVOID PSID;

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

extern "C" {
HANDLE WINAPI RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
BOOL WINAPI DeregisterEventSource(HANDLE hEventLog);
BOOL WINAPI ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                         WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData);
}

#define RegisterEventSource RegisterEventSourceW
#define ReportEvent ReportEventW

// ---------------------------------------------------------------------------------------------
// winsim only (no Windows API): reading and clearing the records of the machine's event log.
// Tests that use this are Linux-only (*.linux.cpp); the `winsim eventlog` verb is built on it.
// ---------------------------------------------------------------------------------------------
#include <string>
#include <vector>

namespace winsim {

struct EventLogRecord {
  long long number = 0; // record number, increasing in the order of the reports
  std::wstring log;     // "Application", or the log whose key holds the source's subkey
  std::wstring source;  // the source name as it was registered
  WORD type = 0;        // EVENTLOG_* type
  WORD category = 0;
  DWORD eventId = 0;
  std::wstring userSid;              // "S-1-..." or empty when the report carried none
  std::vector<std::wstring> strings; // a null string pointer was stored as an empty string
  std::vector<BYTE> data;
  long long timeGenerated = 0; // seconds since 1970-01-01 UTC
  DWORD processId = 0;
};

// Records in report order; an empty log or source matches every record (names are compared
// case-insensitively, as Windows compares log and source names).
std::vector<EventLogRecord> readEventLog(const std::wstring& log = std::wstring(),
                                         const std::wstring& source = std::wstring());
// Removes the records that readEventLog would give for the same filter; returns how many.
long long clearEventLog(const std::wstring& log = std::wstring(), const std::wstring& source = std::wstring());

} // namespace winsim
