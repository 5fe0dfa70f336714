// TRVDatabase: the accessor of the panel's own database.
#include "database/panel/trvdatabase.h"

#include <windows.h>
#include <objbase.h>

#include <optional>

#include "base/runtime/cancelunwind.h"
#include "database/panel/connectionsettings.h"
#include "database/panel/panelservice.h"

namespace {

// The password of the last fallback login, kept by the panel service like the main one; none
// when the service does not have it.
std::optional<std::wstring> fallbackPassword() {
  try {
    std::wstring value = panelService().getPassword(fallbackPasswordKey);
    if (!value.empty()) return value;
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
  }
  return std::nullopt;
}

void wipe(std::wstring& secret) {
  SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
  secret.clear();
}

} // namespace

TRVDatabase::TRVDatabase(bool connectNow) : m_database() {
  initialize(connectNow);
}

TRVDatabase::TRVDatabase(std::unique_ptr<IDatabaseProvider> provider, bool connectNow)
    : m_database(std::move(provider)) {
  initialize(connectNow);
}

void TRVDatabase::initialize(bool connectNow) {
  // Whatever COM answers, the accessor goes on; it never uninitialises COM.
  CoInitialize(nullptr);
  if (connectNow) connect();
}

void TRVDatabase::connect() {
  IDatabaseProvider* provider = m_database.provider();
  if (provider->isConnected()) return;
  try {
    std::wstring host, database, login, password, socket;
    int port = 0;
    getConnectionSettings(host, database, login, password, port, socket);
    try {
      provider->connect(host, database, login, password, port, socket);
    } catch (...) {
      wipe(password);
      throw;
    }
    wipe(password);
    return;
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
    // Whatever went wrong, the fallback logins are tried.
  }

  struct Attempt {
    const wchar_t* login;
    std::wstring password;
  };
  std::optional<std::wstring> fallback = fallbackPassword();
  Attempt attempts[] = {
      {L"", std::wstring()}, {L"root", std::wstring()}, {L"admin", fallback.value_or(std::wstring())}};
  // Without its password the last fallback is not tried: the second one's failure is the answer.
  const std::size_t count = fallback ? 3 : 2;
  for (std::size_t i = 0; i < count; ++i) {
    Attempt& attempt = attempts[i];
    try {
      provider->connect(L"localhost", L"", attempt.login, attempt.password, 0, L"");
    } catch (const ThreadCancelation::ThreadUnwind&) {
      throw;
    } catch (...) {
      if (i + 1 == count) {
        for (Attempt& a : attempts) wipe(a.password);
        if (fallback) wipe(*fallback);
        throw;
      }
      continue;
    }
    try {
      panelService().setPassword(L"pwd", attempt.password);
    } catch (const ThreadCancelation::ThreadUnwind&) {
      throw;
    } catch (...) {
      // The connection works; the next connect simply falls back again.
    }
    for (Attempt& a : attempts) wipe(a.password);
    if (fallback) wipe(*fallback);
    return;
  }
}

std::wstring TRVDatabase::escape(const std::wstring& value) {
  return m_database.escape(value);
}

VRecordSet TRVDatabase::query(const std::wstring& sql) {
  return VRecordSet(m_database.query(sql));
}
