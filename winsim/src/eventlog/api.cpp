// RegisterEventSourceW, ReportEventW and DeregisterEventSource over the machine's event-log store.
//
// An event-source handle is no kernel object (CloseHandle does not take it, as on Windows): it is
// the address of a source record that this file keeps in a set of its own.
#include <windows.h>

#include "core/kernel.h"
#include "eventlog/store.h"

#include <ctime>
#include <mutex>
#include <string>
#include <unordered_set>

namespace winsim::eventlog {
namespace {

struct EventSource {
  std::wstring source;
  std::wstring log;
};

struct Sources {
  std::mutex lock;
  std::unordered_set<EventSource*> live;
};

Sources& sources() {
  static Sources* s = new Sources; // never destroyed: static destructors may still deregister
  return *s;
}

// Copies the data of a handle that is still registered; false for any other value.
bool lookupSource(HANDLE handle, EventSource& out) {
  Sources& s = sources();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.live.find(static_cast<EventSource*>(handle));
  if (it == s.live.end()) return false;
  out = **it;
  return true;
}

const wchar_t* const kEventLogKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog";

// The log whose key holds a subkey named like the source, as the event-log service finds it
// (the service is a 64-bit process: no WOW64 view applies); "Application" when none does.
std::wstring logOfSource(const std::wstring& source) {
  if (source.empty()) return L"Application";
  HKEY logs = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventLogKey, 0, KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &logs) !=
      ERROR_SUCCESS) {
    return L"Application";
  }
  std::wstring found = L"Application";
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD length = 256;
    LSTATUS rc = RegEnumKeyExW(logs, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue; // no key name is longer than 255 units
    if (rc != ERROR_SUCCESS) break;
    std::wstring path(name, length);
    path += L'\\';
    path += source;
    HKEY sourceKey = nullptr;
    if (RegOpenKeyExW(logs, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &sourceKey) == ERROR_SUCCESS) {
      RegCloseKey(sourceKey);
      found.assign(name, length);
      break;
    }
  }
  RegCloseKey(logs);
  return found;
}

bool sameAscii(const std::wstring& a, const wchar_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - 32);
    if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - 32);
    if (x != y) return false;
  }
  return i == a.size() && b[i] == 0;
}

// A SID in its string form, read from its bytes: revision, sub-authority count, a 48-bit
// big-endian identifier authority, then 32-bit sub-authorities. Empty when it is no valid SID.
constexpr int kMaxSubAuthorities = 15;

std::wstring sidText(const BYTE* sid) {
  if (sid[0] != 1 || sid[1] > kMaxSubAuthorities) return std::wstring();
  unsigned long long authority = 0;
  for (int i = 0; i < 6; ++i) authority = (authority << 8) | sid[2 + i];
  std::wstring text = L"S-1-";
  if (authority >= (1ull << 32)) {
    // Authorities beyond 32 bits are written as twelve hexadecimal digits.
    text += L"0x";
    for (int shift = 44; shift >= 0; shift -= 4) text += L"0123456789ABCDEF"[(authority >> shift) & 0xf];
  } else {
    text += std::to_wstring(authority);
  }
  for (int i = 0; i < sid[1]; ++i) {
    DWORD sub;
    std::memcpy(&sub, sid + 8 + 4 * i, 4);
    text += L'-';
    text += std::to_wstring(sub);
  }
  return text;
}

// Windows refuses raw data larger than this (the RPC bound of the event-log interface), and caps
// each insertion string at this many characters.
constexpr DWORD kMaxDataSize = 0xF000;
constexpr std::size_t kMaxStringLength = 31839;

} // namespace
} // namespace winsim::eventlog

extern "C" {

HANDLE WINAPI RegisterEventSourceW(LPCWSTR server, LPCWSTR sourceName) {
  using namespace winsim::eventlog;
  if (server != nullptr && server[0] != 0) {
    // Only the local machine exists here.
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (sourceName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* source = new EventSource;
  source->source = sourceName;
  source->log = logOfSource(source->source);
  if (sameAscii(source->log, L"Security")) {
    // The Security log is written by the system alone.
    delete source;
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  Sources& s = sources();
  std::lock_guard<std::mutex> guard(s.lock);
  s.live.insert(source);
  return source;
}

BOOL WINAPI DeregisterEventSource(HANDLE handle) {
  using namespace winsim::eventlog;
  Sources& s = sources();
  EventSource* source = static_cast<EventSource*>(handle);
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.live.erase(source) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  delete source;
  return TRUE;
}

BOOL WINAPI ReportEventW(HANDLE handle, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                         DWORD dataSize, LPCWSTR* strings, LPVOID rawData) {
  using namespace winsim::eventlog;
  EventSource source;
  if (!lookupSource(handle, source)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if ((numStrings != 0 && strings == nullptr) || (dataSize != 0 && rawData == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dataSize > kMaxDataSize) {
    SetLastError(RPC_S_INVALID_BOUND);
    return FALSE;
  }
  winsim::EventLogRecord record;
  record.log = source.log;
  record.source = source.source;
  record.type = type;
  record.category = category;
  record.eventId = eventId;
  if (userSid != nullptr) {
    record.userSid = sidText(static_cast<const BYTE*>(userSid));
    if (record.userSid.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  record.strings.reserve(numStrings);
  for (WORD i = 0; i < numStrings; ++i) {
    // A null entry travels as an empty string.
    std::wstring text = strings[i] == nullptr ? std::wstring() : std::wstring(strings[i]);
    if (text.size() > kMaxStringLength) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    record.strings.push_back(std::move(text));
  }
  if (dataSize != 0) {
    const BYTE* bytes = static_cast<const BYTE*>(rawData);
    record.data.assign(bytes, bytes + dataSize);
  }
  record.timeGenerated = static_cast<long long>(std::time(nullptr));
  record.processId = GetCurrentProcessId();
  const DWORD rc = appendRecord(record);
  if (rc != 0) {
    SetLastError(rc);
    return FALSE;
  }
  return TRUE;
}
}
