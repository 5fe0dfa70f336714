// The service's configuration file (an INI file, read again for every request):
//   [service] behaviour = serve | refuse | hang | close | garbage; refuseText; journal (an INI file
//             where every request read is recorded, section [requests]); hangEvent (a named event
//             set when a request starts to hang)
//   [allow]   caller account = target accounts separated by commas, or * for any account
#pragma once

#include <windows.h>

#include <string>

class ServiceConfig {
public:
  explicit ServiceConfig(std::wstring file);
  ~ServiceConfig();
  ServiceConfig(const ServiceConfig&) = delete;
  ServiceConfig& operator=(const ServiceConfig&) = delete;

  std::wstring behaviour() const;
  std::wstring refuseText() const;
  std::wstring hangEvent() const;
  // True when a key of [allow] names the caller and its value names the target (or is "*").
  bool allows(PSID caller, PSID target) const;
  // Appends one line to the journal, when one is configured.
  void journal(const std::wstring& line);

private:
  std::wstring value(const wchar_t* section, const wchar_t* key, const wchar_t* fallback) const;

  std::wstring m_file;
  CRITICAL_SECTION m_journalLock;
};
