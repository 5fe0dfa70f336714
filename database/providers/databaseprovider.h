// IDatabaseProvider: the interface of every database engine, its factory, and IReconnectHandler.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "database/providers/resultset.h"

class IDatabaseProvider;

// Asked to connect a provider again after its connection was lost in a statement.
class IReconnectHandler {
public:
  virtual void reconnect(IDatabaseProvider* provider) = 0;

protected:
  virtual ~IReconnectHandler() = default;
};

class IDatabaseProvider {
public:
  virtual ~IDatabaseProvider() = default;

  virtual void connect(const std::wstring& host, const std::wstring& database, const std::wstring& login,
                       const std::wstring& password, std::int32_t port, const std::wstring& socket) = 0;
  virtual bool isConnected() = 0;
  virtual bool ping() = 0;
  virtual void close() = 0;
  virtual std::wstring version() = 0;
  virtual std::wstring providerName() = 0;
  virtual std::wstring escape(const std::wstring& value) = 0;
  virtual void useDatabase(const std::wstring& name) = 0;
  // A new result set with reference count 0.
  virtual IResultSet* query(const std::wstring& sql) = 0;
  virtual void execute(const std::wstring& sql) = 0;
  virtual void replace(const std::wstring& deleteStatement, const std::wstring& insertStatement) = 0;
  virtual void setIdentityInsert(const std::wstring& table) = 0;
  virtual std::int64_t lastInsertId() = 0;
  virtual std::int32_t beginTransaction() = 0;
  virtual std::int32_t commit() = 0;
  virtual std::int32_t rollback() = 0;
  virtual std::int32_t beginImplicitTransaction(int unused) = 0;
  virtual bool endImplicitTransaction() = 0;
  virtual std::int64_t nextId(const std::wstring& table, const std::wstring& column) = 0;
  virtual bool tableExists(const std::wstring& table) = 0;
  virtual std::int32_t transactionDepth() = 0;
  virtual std::wstring lastError() = 0;
  virtual void changePassword(const std::wstring& newPassword, const std::wstring& oldPassword) = 0;
  virtual void setReconnectHandler(IReconnectHandler* handler) {}

  // "MySQL" or the empty name, "MSSQL", "Jet"; compared exactly. Anything else raises "Unable to
  // build database provider " and the name.
  static std::unique_ptr<IDatabaseProvider> Create(const std::wstring& name);

protected:
  IDatabaseProvider() = default;
};
