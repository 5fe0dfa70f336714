// Reading one environment variable of the process.
#include "base/runtime/envvar.h"

#include "base/runtime/raise.h"

#include <windows.h>

std::wstring getEnvVariable(const std::wstring& name) {
  std::wstring buffer(255, L'\0');
  for (;;) {
    // An empty value also answers 0 and leaves the last error as it was: start from a clean one.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      DWORD code = GetLastError();
      if (code == ERROR_ENVVAR_NOT_FOUND || code == ERROR_SUCCESS) return std::wstring();
      raiseError(L"Unable to get environment variable %s", code, name.c_str());
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.assign(static_cast<std::size_t>(n) * 2, L'\0');
  }
}
