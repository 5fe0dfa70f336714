// VDatabase: the owning handle of one database provider.
#include "database/providers/vdatabase.h"

#include "base/runtime/logger.h"
#include "base/runtime/stringutils.h"
#include "base/runtime/versions.h"
#include "database/panel/connectionsettings.h"
#include "database/providers/mysqlprovider.h"
#include "database/providers/recordset.h"

#include <cwchar>

// Passes database work to one owned provider and adds account management for MySQL on top. This
// constructor picks the engine from the settings but doesn't connect, whereas the one taking a
// host and login connects to the server's mysql database before it returns. Account work needs
// such a connection, since it escapes values through the live handle and writes to the grant
// tables directly.
VDatabase::VDatabase() : m_provider(IDatabaseProvider::Create(getDatabaseProviderName())) {}

VDatabase::VDatabase(const std::wstring& host, const std::wstring& login, const std::wstring& password,
                     std::int32_t port)
    : m_provider(IDatabaseProvider::Create(L"MySQL")) {
  // A failure leaves through the constructor, and the provider goes with the member.
  connectManager(host, login, password, port);
}

VDatabase::VDatabase(std::unique_ptr<IDatabaseProvider> provider) : m_provider(std::move(provider)) {}

std::wstring VDatabase::escape(const std::wstring& value) {
  return m_provider->escape(value);
}

// The returned set has no reference yet; the caller should put it into a VRecordSet.
IResultSet* VDatabase::query(const std::wstring& sql) {
  logMessage(0, L"SQL: %s", sql.c_str());
  return m_provider->query(sql);
}

std::wstring VDatabase::version() {
  return m_provider->version();
}

void VDatabase::connectManager(const std::wstring& host, const std::wstring& login, const std::wstring& password,
                               std::int32_t port) {
  // The empty socket name reaches the client library as null, which selects its default.
  m_provider->connect(host, L"mysql", login, password, port, L"");
}

// Counts accounts with this login for all hosts together. COUNT(*) answers with one row; its text,
// for example "2", is converted to a number and compared with 0.
bool VDatabase::userExists(const std::wstring& login) {
  std::wstring sql = L"SELECT COUNT(*) FROM mysql.user WHERE (mysql.user.User = '" + escape(login) + L"')";
  logMessage(0, L"SQL: %s", sql.c_str());
  VRecordSet rs(m_provider->query(sql));
  if (!rs->next()) return false;
  return std::wcstol(rs->getString(0, std::wstring(), true).c_str(), nullptr, 10) > 0;
}

void VDatabase::addUser(const std::wstring& database, const std::wstring& login, const std::wstring& password) {
  // executeSecret() is not part of the provider interface, so the concrete type is needed to keep
  // the password out of the log.
  auto* mysql = dynamic_cast<MySQLDatabaseProvider*>(m_provider.get());
  if (mysql == nullptr)
    throw vexception(L"Accounts are added through a MySQL manager handle only",
                     SourceLocation(L"", "VDatabase::addUser", 0));
  const std::wstring escapedLogin = escape(login);
  std::wstring escapedPassword = escape(password);
  // An underscore in the Db column matches any character, so it gets a backslash. Existing
  // backslashes are removed first so they aren't doubled: both my_db and my\_db end as my\_db. The
  // escape() that follows protects that backslash inside the SQL string.
  std::wstring pattern = replaceAll(replaceAll(database, L"\\_", L"_"), L"_", L"\\_");
  pattern = escape(pattern);
  std::wstring user =
      L"INSERT INTO mysql.user (Host, User, Password, Select_priv, Insert_priv, Update_priv, Delete_priv, "
      L"Create_priv, Drop_priv, Reload_priv, Shutdown_priv, Process_priv, File_priv, Grant_priv, References_priv, "
      L"Index_priv, Alter_priv, Lock_tables_priv, Create_tmp_table_priv";
  const bool five = compareVersions(version(), L"5") >= 0;
  // These four columns pair with the four empty strings added further down; both places test the
  // same flag so that columns and values stay equal in number.
  if (five) user += L", ssl_type, ssl_cipher, x509_issuer, x509_subject";
  // The 16 privileges listed above are all refused here, so the account has no server-wide rights;
  // what it may do comes from the mysql.db row below.
  user += L") VALUES ('%', '" + escapedLogin + L"', OLD_PASSWORD('" + escapedPassword +
          L"'), 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N'";
  if (five) user += L", '', '', '', ''";
  user += L")";
  mysql->executeSecret(user);
  SecureZeroMemory(user.data(), user.size() * sizeof(wchar_t));
  SecureZeroMemory(escapedPassword.data(), escapedPassword.size() * sizeof(wchar_t));
  // Gives the login 11 of the 12 rights on the matching database. The single 'N' is seventh, for
  // Grant_priv, so the user can't pass rights on.
  std::wstring grant =
      L"INSERT INTO mysql.db (Host, Db, User, Select_priv, Insert_priv, Update_priv, Delete_priv, Create_priv, "
      L"Drop_priv, Grant_priv, References_priv, Index_priv, Alter_priv, Lock_tables_priv, Create_tmp_table_priv) "
      L"VALUES ('%', '" +
      pattern + L"', '" + escapedLogin +
      L"', 'Y', 'Y', 'Y', 'Y', 'Y', 'Y', 'N', 'Y', 'Y', 'Y', "
      L"'Y', 'Y')";
  logMessage(0, L"SQL: %s", grant.c_str());
  m_provider->execute(grant);
  logMessage(0, L"SQL: %s", L"FLUSH PRIVILEGES");
  // Rows written straight into the grant tables count only after a reload, so this comes after
  // both inserts.
  m_provider->execute(L"FLUSH PRIVILEGES");
}
