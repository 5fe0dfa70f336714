// MySQLDatabaseProvider: the database provider over the MySQL client library.
#pragma once

#include "database/providers/databaseprovider.h"
#include "database/providers/mysqlclient.h"

// Implements the provider interface on a single MySQL client handle, which is null until connect()
// succeeds and again after close(). Methods that talk to the server take the handle through
// connection(), which throws while it is null. The handle, the reconnect handler and the
// transaction depth are plain members without a lock, so callers must not use one provider from
// several threads at once.
class MySQLDatabaseProvider : public IDatabaseProvider {
public:
  MySQLDatabaseProvider() = default;
  ~MySQLDatabaseProvider() override;

  void connect(const std::wstring& host, const std::wstring& database, const std::wstring& login,
               const std::wstring& password, std::int32_t port, const std::wstring& socket) override;
  // Tells only whether a handle is held; a connection the server has dropped still counts. ping()
  // asks the server.
  bool isConnected() override { return m_handle != nullptr; }
  bool ping() override;
  void close() override;
  std::wstring version() override;
  std::wstring providerName() override { return L"MySQL"; }
  std::wstring escape(const std::wstring& value) override;
  void useDatabase(const std::wstring& name) override;
  IResultSet* query(const std::wstring& sql) override;
  void execute(const std::wstring& sql) override;
  void replace(const std::wstring& deleteStatement, const std::wstring& insertStatement) override;
  // Nothing to switch: MySQL accepts explicit values in an auto-increment column.
  void setIdentityInsert(const std::wstring& table) override {}
  std::int64_t lastInsertId() override;
  std::int32_t beginTransaction() override;
  std::int32_t commit() override;
  std::int32_t rollback() override;
  // Implicit transactions are not used here: no statement is sent and the depth stays as it is.
  std::int32_t beginImplicitTransaction(int unused) override { return 0; }
  bool endImplicitTransaction() override { return false; }
  std::int64_t nextId(const std::wstring& table, const std::wstring& column) override;
  bool tableExists(const std::wstring& table) override;
  std::int32_t transactionDepth() override { return m_transactionDepth; }
  std::wstring lastError() override;
  void changePassword(const std::wstring& newPassword, const std::wstring& oldPassword) override;
  // The handler is not owned and must outlive its use here; null turns the retry off.
  void setReconnectHandler(IReconnectHandler* handler) override { m_reconnectHandler = handler; }

  // A statement that carries a password: neither logged nor quoted in its failure.
  void executeSecret(const std::wstring& sql);

private:
  MYSQL* connection(const char* function);
  void run(const std::wstring& sql, bool logged);

  IReconnectHandler* m_reconnectHandler = nullptr;
  MYSQL* m_handle = nullptr;
  bool m_ownsConnection = true;
  // Raised by beginTransaction() and lowered by commit() and rollback(), whatever the server's own
  // state.
  std::int32_t m_transactionDepth = 0;
};
