// TarvoSrvClient: the process-wide client of the panel service ("\\.\pipe\trvpipe").
#pragma once

#include <string>

#include "base/ipc/pipechannel.h"

class TarvoSrvClient : public vpipechannel::client {
public:
  // The one instance, connected on first use; a failure raises and the next call tries again.
  static TarvoSrvClient& getInstance();

  // Every call asks the service; an error reply raises a vexception with the service's text.
  std::wstring getString(const std::wstring& name);
  // kind: 0 display name, 1 version, 2 install path.
  std::wstring componentInfo(const std::wstring& package, int kind);
  std::wstring getPassword(const std::wstring& key);
  // An error reply raises as well: a password the service did not keep must not pass for stored.
  void setPassword(const std::wstring& key, const std::wstring& value);
  std::wstring getExtString(const std::wstring& section, const std::wstring& key);

  std::wstring getDbPassword() { return getPassword(L"pwd"); }
  void setDbPassword(const std::wstring& value) { setPassword(L"pwd", value); }

  static constexpr const wchar_t* servicePipeName = L"\\\\.\\pipe\\trvpipe";

private:
  TarvoSrvClient();
};
