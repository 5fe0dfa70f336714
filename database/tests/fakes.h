// Test doubles of the database layer: a provider that records its connects and a panel service
// that answers from maps.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/runtime/vexception.h"
#include "database/panel/panelservice.h"
#include "database/providers/databaseprovider.h"

namespace dbtest {

// Stands in for a database server and a panel service, so the accessor's decisions can be
// observed. The test owns a vector of ConnectCall and gives its address to a RecordingProvider,
// which appends an entry for each connect and then accepts or refuses the login. FakePanelService
// supplies the settings and remembers stored passwords. Both signal failure with vexception, the
// type the tests catch.
struct ConnectCall {
  std::wstring host, database, login, password;
  int port;
  std::wstring socket;
};

// Refuses every login in `refused` (the main login too) with "refused <login>".
class RecordingProvider : public IDatabaseProvider {
public:
  // The vector is not owned and must outlive the provider's last connect(). An empty text in
  // refused refuses the empty login.
  explicit RecordingProvider(std::vector<ConnectCall>* calls, std::set<std::wstring> refused = {})
      : m_calls(calls), m_refused(std::move(refused)) {}

  void connect(const std::wstring& host, const std::wstring& database, const std::wstring& login,
               const std::wstring& password, std::int32_t port, const std::wstring& socket) override {
    // Recorded before the refusal is decided, so failed attempts are listed too. The braces fill
    // ConnectCall by position, so its fields must keep this order.
    m_calls->push_back({host, database, login, password, port, socket});
    if (m_refused.count(login) != 0) throw vexception(L"refused " + login);
    m_connected = true;
  }
  bool isConnected() override { return m_connected; }
  bool ping() override { return m_connected; }
  void close() override { m_connected = false; }
  std::wstring version() override { return L"10.11"; }
  std::wstring providerName() override { return L"Recording"; }
  std::wstring escape(const std::wstring& value) override { return value; }
  void useDatabase(const std::wstring&) override {}
  // Throwing makes a test that reaches a query stop with a message, where a null result would fail
  // later and less clearly.
  IResultSet* query(const std::wstring&) override { throw vexception(L"no queries here"); }
  void execute(const std::wstring&) override {}
  void replace(const std::wstring&, const std::wstring&) override {}
  void setIdentityInsert(const std::wstring&) override {}
  std::int64_t lastInsertId() override { return 0; }
  std::int32_t beginTransaction() override { return 0; }
  std::int32_t commit() override { return 0; }
  std::int32_t rollback() override { return 0; }
  std::int32_t beginImplicitTransaction(int) override { return 0; }
  bool endImplicitTransaction() override { return false; }
  std::int64_t nextId(const std::wstring&, const std::wstring&) override { return 0; }
  bool tableExists(const std::wstring&) override { return false; }
  std::int32_t transactionDepth() override { return 0; }
  std::wstring lastError() override { return L""; }
  void changePassword(const std::wstring&, const std::wstring&) override {}

private:
  std::vector<ConnectCall>* m_calls;
  std::set<std::wstring> m_refused;
  bool m_connected = false;
};

// Answers configuration values and passwords from its maps; a name it lacks, or any request
// while down, raises as the real client does.
class FakePanelService : public PanelServiceAccess {
public:
  std::map<std::wstring, std::wstring> values;
  std::map<std::wstring, std::wstring> passwords;
  bool down = false;
  bool refuseStore = false;
  std::vector<std::wstring> requests; // every name or key asked, in order
  std::vector<std::pair<std::wstring, std::wstring>> stored;

  std::wstring getString(const std::wstring& name) override {
    // Noted before the lookup, so a request that fails is in the list as well.
    requests.push_back(name);
    return lookup(values, name);
  }
  std::wstring getPassword(const std::wstring& key) override {
    // The prefix keeps password reads apart from plain setting names in the shared list; stores
    // get their own prefix below.
    requests.push_back(L"password:" + key);
    return lookup(passwords, key);
  }
  void setPassword(const std::wstring& key, const std::wstring& value) override {
    requests.push_back(L"store:" + key);
    // Thrown before both writes, so a failed store leaves no record and no changed password.
    if (down || refuseStore) throw vexception(L"the service refused to store");
    stored.emplace_back(key, value);
    // A later getPassword for the key returns the new value.
    passwords[key] = value;
  }

private:
  std::wstring lookup(const std::map<std::wstring, std::wstring>& map, const std::wstring& name) {
    // Comes first, so a stopped service does not answer even for names the map holds.
    if (down) throw vexception(L"the panel service is not running");
    auto found = map.find(name);
    // A missing name raises, while a name mapped to an empty text returns that text; callers treat
    // the two differently.
    if (found == map.end()) throw vexception(L"unknown name " + name);
    return found->second;
  }
};

} // namespace dbtest
