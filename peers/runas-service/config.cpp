// Reading the configuration file and writing the journal.
#include "config.h"

#include <vector>

namespace {

// Compares SIDs instead of text, so different spellings of one account, with or without its
// domain, match alike. A name that cannot be looked up matches nobody.
bool namesAccount(const std::wstring& name, PSID sid) {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  wchar_t domain[256];
  DWORD domainSize = 256;
  SID_NAME_USE use;
  if (!LookupAccountNameW(nullptr, name.c_str(), buffer, &size, domain, &domainSize, &use)) return false;
  return EqualSid(buffer, sid) != FALSE;
}

std::wstring trim(const std::wstring& text) {
  const auto first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return std::wstring();
  const auto last = text.find_last_not_of(L" \t");
  return text.substr(first, last - first + 1);
}

} // namespace

ServiceConfig::ServiceConfig(std::wstring file) : m_file(std::move(file)) {
  InitializeCriticalSection(&m_journalLock);
}

ServiceConfig::~ServiceConfig() {
  DeleteCriticalSection(&m_journalLock);
}

// The call reports no needed size, only a nearly full buffer: size - 1 for a cut value, size - 2
// for a cut list of names. With 4096 characters a result of up to 4093 is accepted; 4094 or 4095
// doubles the buffer and reads again.
std::wstring ServiceConfig::value(const wchar_t* section, const wchar_t* key, const wchar_t* fallback) const {
  std::vector<wchar_t> buffer(4096);
  for (;;) {
    const DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), static_cast<DWORD>(buffer.size()),
                                             m_file.c_str());
    // A full buffer may have cut the text (or the list of names) short.
    if (n + 2 < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

// Read from the file at each call, so an edit takes effect without a restart; a missing key means
// "serve".
std::wstring ServiceConfig::behaviour() const {
  return value(L"service", L"behaviour", L"serve");
}

std::wstring ServiceConfig::refuseText() const {
  return value(L"service", L"refuseText", L"The switch is refused");
}

std::wstring ServiceConfig::hangEvent() const {
  return value(L"service", L"hangEvent", L"");
}

bool ServiceConfig::allows(PSID caller, PSID target) const {
  // A null key asks for all key names of the section, which come back in one text with a zero
  // character between them.
  const std::wstring names = value(L"allow", nullptr, L"");
  for (std::size_t start = 0; start < names.size();) {
    std::size_t end = names.find(L'\0', start);
    if (end == std::wstring::npos) end = names.size();
    const std::wstring key = names.substr(start, end - start);
    start = end + 1;
    // The search goes on after a key that names the caller but not the target, so several keys for
    // one account add up.
    if (key.empty() || !namesAccount(key, caller)) continue;
    const std::wstring targets = value(L"allow", key.c_str(), L"");
    // For "A, B" the pieces are "A" and " B", trimmed to "B"; the start then moves to 5, past the
    // size of 4, and the loop ends. Empty pieces match nothing.
    for (std::size_t from = 0; from <= targets.size();) {
      std::size_t comma = targets.find(L',', from);
      if (comma == std::wstring::npos) comma = targets.size();
      const std::wstring one = trim(targets.substr(from, comma - from));
      from = comma + 1;
      if (one == L"*" || (!one.empty() && namesAccount(one, target))) return true;
    }
  }
  return false;
}

// Entries are numbered from 1: a count of 2 makes the next line entry 3. The lock keeps threads
// from reading the same count and overwriting each other's entry.
void ServiceConfig::journal(const std::wstring& line) {
  const std::wstring file = value(L"service", L"journal", L"");
  if (file.empty()) return;
  EnterCriticalSection(&m_journalLock);
  const UINT count = GetPrivateProfileIntW(L"requests", L"count", 0, file.c_str()) + 1;
  const std::wstring number = std::to_wstring(count);
  WritePrivateProfileStringW(L"requests", number.c_str(), line.c_str(), file.c_str());
  // Written after the line itself, so a reader that goes by the count does not look for an entry
  // still to come.
  WritePrivateProfileStringW(L"requests", L"count", number.c_str(), file.c_str());
  LeaveCriticalSection(&m_journalLock);
}
