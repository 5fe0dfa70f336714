// ServiceConfig: what the panel service answers, read from its configuration file, and the
// passwords it keeps in the file beside it.
//
// The configuration file is UTF-8 text in sections; blank lines and lines starting with '#' or
// ';' are ignored, every other line is NAME=VALUE (the name trimmed, the value taken as it stands,
// a carriage return at the end dropped):
//
//   [values]              NAME=TEXT       answers getString(NAME)
//   [ext SECTION]         KEY=TEXT        answers getExtString(SECTION, KEY)
//   [component PACKAGE]   KIND=TEXT       answers componentInfo(PACKAGE, KIND), KIND 0, 1 or 2
//   [passwords]           KEY=TEXT        stored passwords at first start (see below)
//   [errors]              METHOD ARG=TEXT the error reply TEXT for METHOD ("getString",
//                                         "componentInfo", "getPassword", "setPassword",
//                                         "getExtString") when its first argument is ARG
//   [behaviour]           mode=MODE       normal (the default), refuse (close each connection
//                                         before reading), hang (read the request, never answer),
//                                         close-mid-reply (send the reply length, then close),
//                                         garbage (answer a malformed reply)
//                         times=N         the mode applies to the first N requests only, then
//                                         normal service (default: every request)
//
// Unknown names of getString, getPassword and getExtString get an error reply; componentInfo
// answers an empty text for a package or kind it does not know.
//
// Passwords: a set password is kept in FILE.passwords beside the configuration file (KEY=TEXT
// lines, UTF-8), which only the service's account may read and write; once that file exists, it
// alone holds the stored passwords.
#pragma once

#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace panelservice {

enum class Behaviour { normal, refuse, hang, closeMidReply, garbage };

class ServiceConfig {
public:
  // Raises std::runtime_error when the file cannot be read or a line is malformed.
  explicit ServiceConfig(const std::filesystem::path& file);
  ~ServiceConfig();
  ServiceConfig(const ServiceConfig&) = delete;
  ServiceConfig& operator=(const ServiceConfig&) = delete;

  std::optional<std::wstring> value(const std::wstring& name) const;
  std::optional<std::wstring> extValue(const std::wstring& section, const std::wstring& key) const;
  std::wstring componentFact(const std::wstring& package, int kind) const;
  std::optional<std::wstring> error(const wchar_t* method, const std::wstring& argument) const;

  // Thread-safe: connections are served on threads of their own.
  std::optional<std::wstring> password(const std::wstring& key);
  // Stores and writes the passwords file; false when the file cannot be written (nothing changes).
  bool setPassword(const std::wstring& key, const std::wstring& value);

  // The behaviour for the next request (counts it against "times").
  Behaviour nextBehaviour();

private:
  bool writePasswords(const std::map<std::wstring, std::wstring>& passwords) const;

  std::map<std::wstring, std::wstring> m_values;
  std::map<std::wstring, std::wstring> m_ext;        // SECTION + '\n' + KEY
  std::map<std::wstring, std::wstring> m_components; // PACKAGE + '\n' + KIND
  std::map<std::wstring, std::wstring> m_errors;     // METHOD + ' ' + ARG
  std::map<std::wstring, std::wstring> m_passwords;
  std::filesystem::path m_passwordFile;
  Behaviour m_behaviour = Behaviour::normal;
  long m_times = -1;
  CRITICAL_SECTION m_lock;
};

} // namespace panelservice
