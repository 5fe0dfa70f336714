// VDatabase: the owning handle of one database provider, and its ConnectException.
#pragma once

#include <memory>
#include <string>

#include "base/runtime/vexception.h"
#include "database/providers/databaseprovider.h"

class VDatabase {
public:
  // A refused connection.
  class ConnectException : public vexception {
  public:
    using vexception::vexception;
  };

  // The configured engine, not connected.
  VDatabase();
  // The MySQL manager handle: a "MySQL" provider connected to the server's "mysql" database.
  VDatabase(const std::wstring& host, const std::wstring& login, const std::wstring& password, std::int32_t port);
  // Holds the given provider (the seam through which tests give their own engine).
  explicit VDatabase(std::unique_ptr<IDatabaseProvider> provider);

  VDatabase(const VDatabase&) = delete;
  VDatabase& operator=(const VDatabase&) = delete;

  IDatabaseProvider* provider() const { return m_provider.get(); }
  IDatabaseProvider* operator->() const { return m_provider.get(); }

  std::wstring escape(const std::wstring& value);
  // Logs "SQL: %s" at level 0 before the provider runs the text.
  IResultSet* query(const std::wstring& sql);
  std::wstring version();

  void connectManager(const std::wstring& host, const std::wstring& login, const std::wstring& password,
                      std::int32_t port);
  bool userExists(const std::wstring& login);
  void addUser(const std::wstring& database, const std::wstring& login, const std::wstring& password);

private:
  std::unique_ptr<IDatabaseProvider> m_provider;
};
