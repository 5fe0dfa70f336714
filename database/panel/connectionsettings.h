// The panel database's connection settings: environment first, then the panel service, then defaults.
#pragma once

#include <string>

// The panel service's value of that name, or the default when the service cannot answer; an
// empty answer is an answer.
std::wstring getServiceValue(const std::wstring& name, const std::wstring& defaultValue);

std::wstring getDatabaseProviderName();
std::wstring getDatabaseHost();
std::wstring getDatabaseLogin();
std::wstring getDatabaseName();
// "TARVO_DB_PASSWD", else the password the panel service keeps under "pwd"; a failed read raises.
std::wstring getDatabasePassword();
// The port text read as the C runtime's _wtol does: 0 without leading digits.
int getDatabasePort();

// In this order: host (only when the host passed in is empty), login, database name, password,
// port, socket (only when "TARVO_DB_SOCK" is set and not empty). A failure leaves the later
// settings unread.
void getConnectionSettings(std::wstring& host, std::wstring& database, std::wstring& login, std::wstring& password,
                           int& port, std::wstring& socket);

// The key under which the panel service keeps the password of the last fallback login.
inline constexpr const wchar_t* fallbackPasswordKey = L"db_fallback_pwd";
