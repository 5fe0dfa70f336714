// MySQLDatabaseProvider: the database provider over the MySQL client library.
#include "database/providers/mysqlprovider.h"

#include <windows.h>

#include <new>

#include "base/fs/equalnocase.h"
#include "base/runtime/codepage.h"
#include "base/runtime/format.h"
#include "base/runtime/logger.h"
#include "base/runtime/raise.h"
#include "base/runtime/versions.h"
#include "database/panel/connectionsettings.h"
#include "database/providers/mysqlresultset.h"
#include "database/providers/recordset.h"
#include "database/providers/vdatabase.h"

namespace {

// Runs SQL over one client connection, held as a raw handle that connect() creates and close() or
// the destructor gives back. Statements go out as UTF-8 through run() when their rows don't matter
// and through query() when they do; both can ask the reconnect handler for a new connection and
// then send the statement once more. The other operations are built on these two, so connect()
// must succeed before them. Failures surface as exceptions carrying the client's error text, which
// has to be read while the handle that failed is still open.
constexpr unsigned int errorServerGone = 2006;
constexpr unsigned int errorServerLost = 2013;

// A text for the client library: null when empty, so that the library takes its default.
const char* orNull(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

} // namespace

// Does the work of close() directly, since a virtual call in a destructor would not reach a
// derived class anyway.
MySQLDatabaseProvider::~MySQLDatabaseProvider() {
  if (m_handle != nullptr && m_ownsConnection) mysqlclient::api().close(m_handle);
  m_handle = nullptr;
}

// The gate to the handle for the other methods. The function name passed in ends up in the
// exception's source location, so the failure names the caller.
MYSQL* MySQLDatabaseProvider::connection(const char* function) {
  // Without a handle the client library would dereference a null pointer.
  if (m_handle == nullptr) throw vexception(L"Not connected to the database", SourceLocation(L"", function, 0));
  return m_handle;
}

void MySQLDatabaseProvider::connect(const std::wstring& host, const std::wstring& database, const std::wstring& login,
                                    const std::wstring& password, std::int32_t port, const std::wstring& socket) {
  // Fetched before close(), so a client library that fails to load leaves an existing connection
  // as it was.
  const mysqlclient::Api& api = mysqlclient::api();
  close();
  m_ownsConnection = true;
  MYSQL* handle = api.init(nullptr);
  if (handle == nullptr)
    throw vexception(L"Insufficient memory to allocate new object",
                     SourceLocation(L"", "MySQLDatabaseProvider::connect", 200));
  // The connection arguments are converted with the ANSI code page, unlike statements, which are
  // sent as UTF-8.
  const std::string hostA = cstr(host, CP_ACP);
  const std::string loginA = cstr(login, CP_ACP);
  std::string passwordA = cstr(password, CP_ACP);
  const std::string databaseA = cstr(database, CP_ACP);
  const std::string socketA = cstr(socket, CP_ACP);
  MYSQL* connected = api.realConnect(handle, hostA.c_str(), loginA.c_str(), passwordA.c_str(), orNull(databaseA),
                                     static_cast<unsigned int>(port), orNull(socketA), 0);
  // Wiped before the result is examined, so the converted password is cleared whether or not the
  // connection succeeded.
  SecureZeroMemory(passwordA.data(), passwordA.size());
  if (connected == nullptr) {
    // The error text belongs to the handle, so it is copied before the handle is closed.
    std::wstring text = wstr(std::string(api.errorText(handle)), CP_UTF8);
    // The handle holds the library's allocations even when the connect failed.
    api.close(handle);
    throw VDatabase::ConnectException(L"Failed to connect to database: " + text,
                                      SourceLocation(L"", "MySQLDatabaseProvider::connect", 214));
  }
  // From here on execute() and version() work, because they take the handle from this member.
  m_handle = handle;
  // The client's own reconnection is switched off: it would silently start a new session without
  // the settings made below. A lost connection then shows up as an error that run() and query()
  // can pass to the handler.
  const char reconnect = 0;
  api.options(m_handle, mysqlclient::optReconnect, &reconnect);
  execute(L"SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
  // Servers before 4.1 don't know SET NAMES. From 4.1 on it makes the session's character set
  // match the UTF-8 text that run() and query() send and the result set decodes.
  if (compareVersions(version(), L"4.1") >= 0) execute(L"SET NAMES 'utf8'");
}

bool MySQLDatabaseProvider::ping() {
  return mysqlclient::api().ping(connection("MySQLDatabaseProvider::ping")) == 0;
}

// Does nothing when already closed, so connect() can call it unconditionally. The transaction
// depth is not touched.
void MySQLDatabaseProvider::close() {
  if (m_handle == nullptr) return;
  if (m_ownsConnection) mysqlclient::api().close(m_handle);
  m_handle = nullptr;
}

std::wstring MySQLDatabaseProvider::version() {
  // query() returns a set with no references; the holder takes the first one and frees the set on
  // each way out, the exception included.
  VRecordSet rs(query(L"select version()"));
  if (!rs->next())
    throw vexception(L"Unable to get MySQLDatabaseProvider version",
                     SourceLocation(L"", "MySQLDatabaseProvider::version", 184));
  return rs->getString(0, std::wstring(), true);
}

std::wstring MySQLDatabaseProvider::escape(const std::wstring& value) {
  MYSQL* handle = connection("MySQLDatabaseProvider::escape");
  const std::string utf8 = cstr(value, CP_UTF8);
  std::string buffer;
  try {
    // In the worst case each byte needs an escape in front of it, and the library adds a closing
    // zero. For O'Brien, 7 bytes, the buffer gets 15; 8 are reported back, and the resize below
    // cuts it to those.
    buffer.resize(2 * utf8.size() + 1);
  } catch (const std::bad_alloc&) {
    raiseOutOfMemory();
  }
  unsigned long n =
      mysqlclient::api().realEscapeString(handle, buffer.data(), utf8.data(), static_cast<unsigned long>(utf8.size()));
  buffer.resize(n);
  return wstr(buffer, CP_UTF8);
}

void MySQLDatabaseProvider::useDatabase(const std::wstring& name) {
  std::wstring quoted;
  for (wchar_t c : name) {
    // A backtick inside a quoted identifier is written twice: the name a`b is sent as USE `a``b`.
    if (c == L'`') quoted += L'`';
    quoted += c;
  }
  execute(L"USE `" + quoted + L"`");
}

void MySQLDatabaseProvider::run(const std::wstring& sql, bool logged) {
  const mysqlclient::Api& api = mysqlclient::api();
  if (logged) logMessage(0, L"MySQLDatabaseProvider Execute: %s", sql.c_str());
  // Owns the UTF-8 copy of the statement. Its destructor wipes a secret one on return and on an
  // exception alike, so no exit path needs its own cleanup.
  struct Text {
    std::string bytes;
    bool secret;
    ~Text() {
      if (secret) SecureZeroMemory(bytes.data(), bytes.size());
    }
  } text{cstr(sql, CP_UTF8), !logged};
  const std::string& utf8 = text.bytes;
  for (bool firstTry = true;; firstTry = false) {
    // Fetched anew on each pass, because reconnecting through connect() closes the old handle and
    // stores another.
    MYSQL* handle = connection("MySQLDatabaseProvider::execute");
    if (api.realQuery(handle, utf8.data(), static_cast<unsigned long>(utf8.size())) == 0) break;
    unsigned int code = api.errorNumber(handle);
    // firstTry is true on the first pass only, so a statement is sent at most twice; a second loss
    // goes to the exception below.
    if (code == errorServerLost && firstTry && m_reconnectHandler != nullptr) {
      logMessage(0, L"MySQLDatabaseProvider::query reconnect");
      m_reconnectHandler->reconnect(this);
      continue;
    }
    // The statement brings its own leading space, so a secret one leaves no gap: the message then
    // starts "Can't execute: MySql error".
    std::wstring statement = logged ? L" " + sql : std::wstring();
    throw vexception(format(L"Can't execute%s: MySql error %u:%s", statement.c_str(), code, lastError().c_str()),
                     SourceLocation(L"", "MySQLDatabaseProvider::execute", 318));
  }
  // Rows a statement may answer are not read, but they must not block the next statement.
  if (MYSQL_RES* rows = api.storeResult(connection("MySQLDatabaseProvider::execute"))) api.freeResult(rows);
}

void MySQLDatabaseProvider::execute(const std::wstring& sql) {
  run(sql, true);
}

void MySQLDatabaseProvider::executeSecret(const std::wstring& sql) {
  run(sql, false);
}

// For statements that answer with rows. The caller must take a reference to the returned set, as
// VRecordSet does, or its stored rows are never freed.
IResultSet* MySQLDatabaseProvider::query(const std::wstring& sql) {
  const mysqlclient::Api& api = mysqlclient::api();
  logMessage(0, L"MySQLDatabaseProvider Query: %s", sql.c_str());
  const std::string utf8 = cstr(sql, CP_UTF8);
  for (bool firstTry = true;; firstTry = false) {
    MYSQL* handle = connection("MySQLDatabaseProvider::query");
    if (api.realQuery(handle, utf8.data(), static_cast<unsigned long>(utf8.size())) == 0) break;
    unsigned int code = api.errorNumber(handle);
    // Both lost-connection codes lead to a retry here, again only once and only with a handler
    // set.
    if ((code == errorServerLost || code == errorServerGone) && firstTry && m_reconnectHandler != nullptr) {
      logMessage(0, L"MySQLDatabaseProvider::query reconnect");
      m_reconnectHandler->reconnect(this);
      continue;
    }
    throw vexception(
        format(L"Can't query %s: MySQLDatabaseProvider error %u:%s", sql.c_str(), code, lastError().c_str()),
        SourceLocation(L"", "MySQLDatabaseProvider::query", 284));
  }
  MYSQL_RES* result = api.storeResult(connection("MySQLDatabaseProvider::query"));
  // A statement without a result set, such as an UPDATE, also ends here although it has already
  // run; such statements belong in execute().
  if (result == nullptr)
    throw vexception(
        format(L"Can't get result for query %s MySQLDatabaseProvider error %s", sql.c_str(), lastError().c_str()),
        SourceLocation(L"", "MySQLDatabaseProvider::query", 288));
  return new MySQLResultSet(result);
}

// MySQL's REPLACE removes the rows that clash on a unique key by itself, so the delete statement
// isn't needed. "INSERT INTO t ..." becomes "REPLACE INTO t ..."; the text must start with the
// keyword, without leading blanks, and go on after it.
void MySQLDatabaseProvider::replace(const std::wstring& deleteStatement, const std::wstring& insertStatement) {
  if (insertStatement.size() > 6 && equalNoCase(insertStatement.substr(0, 6), L"INSERT")) {
    execute(L"REPLACE" + insertStatement.substr(6));
    return;
  }
  throw vexception(L"Can't execute replace(). Invalid INSERT request: " + insertStatement,
                   SourceLocation(L"", "MySQLDatabaseProvider::replace", 64));
}

// The client keeps this value per connection, so inserts made by other sessions don't affect it.
// Read it before running another statement.
std::int64_t MySQLDatabaseProvider::lastInsertId() {
  return static_cast<std::int64_t>(mysqlclient::api().insertId(connection("MySQLDatabaseProvider::lastInsertId")));
}

std::int32_t MySQLDatabaseProvider::beginTransaction() {
  execute(L"START TRANSACTION");
  // Counted only after the statement succeeded. The depth is bookkeeping: MySQL doesn't nest
  // transactions, and a second START TRANSACTION commits the first.
  return ++m_transactionDepth;
}

std::int32_t MySQLDatabaseProvider::commit() {
  // Lowered before the statement is sent, so the depth drops even if COMMIT throws; rollback()
  // keeps the same order.
  --m_transactionDepth;
  execute(L"COMMIT");
  return m_transactionDepth;
}

std::int32_t MySQLDatabaseProvider::rollback() {
  --m_transactionDepth;
  execute(L"ROLLBACK");
  return m_transactionDepth;
}

// Draws ids from one counter table, whichever table and column are asked for. The insert makes the
// server generate a value; if that is 42, rows below 42 are deleted and row 42 stays as the
// highest one given out.
std::int64_t MySQLDatabaseProvider::nextId(const std::wstring& table, const std::wstring& column) {
  execute(L"insert into ms_jet_counter(val) values( 0 )");
  std::int64_t id = lastInsertId();
  execute(format(L"delete from ms_jet_counter where id < %I64d", id));
  return id;
}

bool MySQLDatabaseProvider::tableExists(const std::wstring& table) {
  // The name goes into a LIKE pattern, and one matching row is enough for true.
  VRecordSet rs(query(format(L"show tables like '%s'", escape(table).c_str())));
  return rs->next();
}

std::wstring MySQLDatabaseProvider::lastError() {
  return wstr(std::string(mysqlclient::api().errorText(connection("MySQLDatabaseProvider::lastError"))), CP_UTF8);
}

void MySQLDatabaseProvider::changePassword(const std::wstring& newPassword, const std::wstring& oldPassword) {
  std::wstring host, database, login, password, socket;
  int port = 0;
  getConnectionSettings(host, database, login, password, port, socket);
  // Only the login is used from the stored settings, so the password that came with them is wiped
  // at once.
  SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
  execute(L"use mysql");
  // True for servers from 4.1 on: 5.0 gets OLD_PASSWORD and 4.0 gets PASSWORD. Both produce the
  // short hash format used before 4.1, so the stored form is the same on either side.
  const wchar_t* hash = compareVersions(L"4.1", version()) <= 0 ? L"OLD_PASSWORD" : L"PASSWORD";
  std::wstring statement = format(L"UPDATE user SET Password=%s('%s') WHERE User='%s'", hash,
                                  escape(newPassword).c_str(), escape(login).c_str());
  executeSecret(statement);
  SecureZeroMemory(statement.data(), statement.size() * sizeof(wchar_t));
  // The server works from a copy of the grant tables in memory; a direct UPDATE takes effect only
  // after this reload.
  execute(L"FLUSH PRIVILEGES");
}
