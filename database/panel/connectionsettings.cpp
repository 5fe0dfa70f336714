// The panel database's connection settings.
#include "database/panel/connectionsettings.h"

#include <climits>

#include "base/runtime/cancelunwind.h"
#include "base/runtime/envvar.h"
#include "database/panel/panelservice.h"

namespace {

// Looks settings up afresh on each call, with nothing cached here. Most go through this helper,
// where an empty environment variable counts as unset and the panel service is asked next. The
// provider name skips the environment, and the password has no built-in default. The port is
// resolved as text and then parsed.
std::wstring setting(const wchar_t* variable, const wchar_t* serviceName, const wchar_t* defaultValue) {
  std::wstring value = getEnvVariable(variable);
  return value.empty() ? getServiceValue(serviceName, defaultValue) : value;
}

// _wtol: blanks, an optional sign, decimal digits; the long range on overflow.
long crtWtol(const std::wstring& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // Stopping here keeps the long long from overflowing on long input. The bound is one above
    // INT_MAX so that -2147483648 is still read exactly; "9999999999" breaks out at its tenth
    // digit and is clamped to INT_MAX below.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<long>(value);
}

} // namespace

std::wstring getServiceValue(const std::wstring& name, const std::wstring& defaultValue) {
  try {
    return panelService().getString(name);
  } catch (const ThreadCancelation::ThreadUnwind&) {
    // A thread cancelation must keep unwinding; without this clause the catch-all below would
    // swallow it and return the default.
    throw;
  } catch (...) {
    return defaultValue;
  }
}

std::wstring getDatabaseProviderName() {
  return getServiceValue(L"TARVO_DATABASE_PROVIDER_NAME", L"MySQL");
}

std::wstring getDatabaseHost() {
  return setting(L"TARVO_DB_HOST", L"MySQL_DB_HOST", L"localhost");
}

std::wstring getDatabaseLogin() {
  return setting(L"TARVO_DB_LOGIN", L"TARVO_DATABASE_LOGIN", L"admin");
}

std::wstring getDatabaseName() {
  return setting(L"TARVO_DB_NAME", L"mySQLDBName", L"trv");
}

std::wstring getDatabasePassword() {
  std::wstring value = getEnvVariable(L"TARVO_DB_PASSWD");
  return value.empty() ? panelService().getPassword(L"pwd") : value;
}

int getDatabasePort() {
  return static_cast<int>(crtWtol(setting(L"TARVO_DB_PORT", L"MySQL_DB_PORT", L"8306")));
}

// Four neighbouring parameters share one type, so the compiler cannot notice swapped arguments:
// database comes before login here, though login is read first.
void getConnectionSettings(std::wstring& host, std::wstring& database, std::wstring& login, std::wstring& password,
                           int& port, std::wstring& socket) {
  if (host.empty()) host = getDatabaseHost();
  login = getDatabaseLogin();
  database = getDatabaseName();
  password = getDatabasePassword();
  port = getDatabasePort();
  std::wstring value = getEnvVariable(L"TARVO_DB_SOCK");
  if (!value.empty()) socket = value;
}
