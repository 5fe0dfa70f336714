// TRVDatabase: where its settings come from, the fallback logins and the password it stores.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "database/panel/connectionsettings.h"
#include "database/panel/trvdatabase.h"
#include "fakes.h"

using dbtest::ConnectCall;
using dbtest::FakePanelService;
using dbtest::RecordingProvider;

namespace {

// Drives TRVDatabase and the free settings functions with fakes, so neither a database server nor
// a panel service is needed. A test fills the service's maps or the process environment, connects,
// and then compares the ConnectCall records left by the provider with what the settings should
// have produced. The fixture shares one service and one list of calls among the accessors of a
// test. It also removes the six variables named here before and after each test, so a further
// variable that the settings read belongs in this array.
const wchar_t* const variables[] = {L"TARVO_DB_HOST",   L"TARVO_DB_LOGIN", L"TARVO_DB_NAME",
                                    L"TARVO_DB_PASSWD", L"TARVO_DB_PORT",  L"TARVO_DB_SOCK"};

class Accessor : public ::testing::Test {
protected:
  void SetUp() override {
    // A null value removes the variable, which is not the same as setting it to an empty text; the
    // shell that starts the tests may have some of them set.
    for (const wchar_t* v : variables) SetEnvironmentVariableW(v, nullptr);
    setPanelServiceForTesting(&service);
  }
  void TearDown() override {
    // The registered pointer refers to a member of this fixture and has to be withdrawn before the
    // fixture is destroyed.
    setPanelServiceForTesting(nullptr);
    for (const wchar_t* v : variables) SetEnvironmentVariableW(v, nullptr);
  }
  // A panel service that knows everything the main login needs.
  void configureService() {
    // Assignment replaces the whole map, so names that an earlier step added are gone after this
    // call.
    service.values = {{L"MySQL_DB_HOST", L"db.panel"},
                      {L"TARVO_DATABASE_LOGIN", L"paneladmin"},
                      {L"mySQLDBName", L"paneldb"},
                      {L"MySQL_DB_PORT", L"3307"}};
    // Replacing this map also drops a fallback password and a "pwd" that an earlier connect
    // stored.
    service.passwords = {{L"pwd", L"main-secret"}};
  }
  // The logins in refused fail, yet still appear in calls. The false leaves the accessor
  // unconnected, so a test can change settings until it calls connect().
  std::unique_ptr<TRVDatabase> accessor(std::set<std::wstring> refused = {}) {
    return std::make_unique<TRVDatabase>(std::make_unique<RecordingProvider>(&calls, std::move(refused)), false);
  }
  // Turns both outcomes into text so that one comparison covers them. Exceptions of other types
  // pass through and fail the test.
  std::wstring errorOf(TRVDatabase& db) {
    try {
      db.connect();
    } catch (const vexception& e) {
      return e.messageText();
    }
    return L"(connected)";
  }

  FakePanelService service;
  std::vector<ConnectCall> calls;
};

} // namespace

TEST_F(Accessor, MainLoginTakesTheServiceValuesUnlessTheEnvironmentHasThem) {
  configureService();
  auto db = accessor();
  db->connect();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(L"db.panel", calls[0].host);
  EXPECT_EQ(L"paneldb", calls[0].database);
  EXPECT_EQ(L"paneladmin", calls[0].login);
  EXPECT_EQ(L"main-secret", calls[0].password);
  EXPECT_EQ(3307, calls[0].port);
  EXPECT_EQ(L"", calls[0].socket);
  // The socket is never asked of the service.
  for (const std::wstring& name : service.requests) EXPECT_EQ(std::wstring::npos, name.find(L"SOCK")) << name;
  // A password is stored after a fallback login succeeded; here the main login worked.
  EXPECT_TRUE(service.stored.empty());

  calls.clear();
  SetEnvironmentVariableW(L"TARVO_DB_HOST", L"env.host");
  SetEnvironmentVariableW(L"TARVO_DB_LOGIN", L"envlogin");
  SetEnvironmentVariableW(L"TARVO_DB_NAME", L"envdb");
  SetEnvironmentVariableW(L"TARVO_DB_PASSWD", L"env-secret");
  SetEnvironmentVariableW(L"TARVO_DB_PORT", L"4406");
  SetEnvironmentVariableW(L"TARVO_DB_SOCK", L"/run/db.sock");
  // A new accessor is needed, because one that is connected does not read its settings again.
  auto second = accessor();
  second->connect();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(L"env.host", calls[0].host);
  EXPECT_EQ(L"envdb", calls[0].database);
  EXPECT_EQ(L"envlogin", calls[0].login);
  EXPECT_EQ(L"env-secret", calls[0].password);
  EXPECT_EQ(4406, calls[0].port);
  EXPECT_EQ(L"/run/db.sock", calls[0].socket);
}

TEST_F(Accessor, AnEmptyEnvironmentValueFallsThrough) {
  configureService();
  SetEnvironmentVariableW(L"TARVO_DB_HOST", L"");
  SetEnvironmentVariableW(L"TARVO_DB_SOCK", L"");
  EXPECT_EQ(L"db.panel", getDatabaseHost());
  // The host starts empty and gets filled, while the socket starts with a text that the empty
  // TARVO_DB_SOCK must not overwrite.
  std::wstring host, database, login, password, socket = L"kept";
  int port = -1;
  getConnectionSettings(host, database, login, password, port, socket);
  EXPECT_EQ(L"db.panel", host);
  EXPECT_EQ(L"kept", socket);
  // A host passed in is kept.
  host = L"given";
  getConnectionSettings(host, database, login, password, port, socket);
  EXPECT_EQ(L"given", host);

  // With the service down, the settings end at their built-in defaults. The password has none, so
  // its failure reaches the caller.
  service.down = true;
  EXPECT_EQ(L"localhost", getDatabaseHost());
  EXPECT_EQ(L"admin", getDatabaseLogin());
  EXPECT_EQ(L"trv", getDatabaseName());
  EXPECT_EQ(8306, getDatabasePort());
  EXPECT_EQ(L"MySQL", getDatabaseProviderName());
  EXPECT_THROW(getDatabasePassword(), vexception);
}

// An empty text from the service counts as an answer, unlike an empty environment variable, so the
// provider receives an empty host and not "localhost".
TEST_F(Accessor, AnEmptyServiceValueIsUsed) {
  configureService();
  service.values[L"MySQL_DB_HOST"] = L"";
  auto db = accessor();
  db->connect();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(L"", calls[0].host);
}

TEST_F(Accessor, PortTextIsReadAsTheRuntimeReadsIt) {
  struct Case {
    const wchar_t* text;
    // Leading spaces and a sign are accepted and reading stops at the first character that is no
    // digit: "  42x" gives 42 and "abc" gives 0. 99999999999 does not fit 32 bits and ends at
    // 2147483647. The empty text counts as unset and is not read as 0.
    int port;
  } cases[] = {{L"abc", 0}, {L"", 8306}, {L"  42x", 42}, {L"-7", -7}, {L"+15", 15}, {L"99999999999", 2147483647}};
  // Without this, the empty text would lead to a question to the service and not straight to the
  // default 8306.
  service.down = true;
  for (const Case& c : cases) {
    SetEnvironmentVariableW(L"TARVO_DB_PORT", c.text);
    EXPECT_EQ(c.port, getDatabasePort()) << "\"" << std::string(c.text, c.text + wcslen(c.text)) << "\"";
  }
  SetEnvironmentVariableW(L"TARVO_DB_PORT", nullptr);
  service.down = false;
  // Text from the service is read by the same rule, so "abc" becomes 0 here too and does not fall
  // back to 8306.
  service.values[L"MySQL_DB_PORT"] = L"abc";
  EXPECT_EQ(0, getDatabasePort());
}

TEST_F(Accessor, WithTheServiceDownOnlyTheFallbacksRunAndTheFirstThatWorksIsKept) {
  service.down = true;
  auto db = accessor();
  db->connect();
  // The password read failed, so the main login never reached the provider.
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(L"localhost", calls[0].host);
  EXPECT_EQ(L"", calls[0].database);
  EXPECT_EQ(L"", calls[0].login);
  EXPECT_EQ(L"", calls[0].password);
  EXPECT_EQ(0, calls[0].port);
  EXPECT_EQ(L"", calls[0].socket);
  // The store failed as well, and that is no failure of the connect.
  EXPECT_TRUE(db->database()->isConnected());
}

TEST_F(Accessor, ServiceDownButPasswordInEnvironmentRunsTheMainLogin) {
  service.down = true;
  // The password is the one setting whose absence keeps the main login from being tried; host,
  // login, name and port have defaults.
  SetEnvironmentVariableW(L"TARVO_DB_PASSWD", L"env-secret");
  auto db = accessor();
  db->connect();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(L"localhost", calls[0].host);
  EXPECT_EQ(L"admin", calls[0].login);
  EXPECT_EQ(L"trv", calls[0].database);
  EXPECT_EQ(L"env-secret", calls[0].password);
  EXPECT_EQ(8306, calls[0].port);
}

TEST_F(Accessor, FallbackOrderAndTheStoredPassword) {
  // In the third row, the main login, the empty login and root are refused in turn; admin is then
  // accepted with "fallback-secret", and that password is stored under "pwd".
  struct Case {
    std::set<std::wstring> refused;
    bool fallbackKnown;
    std::vector<std::wstring> logins; // of every connect, the main one first
    const wchar_t* stored;            // null: nothing stored
    const wchar_t* failure;           // null: connected
  } cases[] = {
      {{L"paneladmin"}, true, {L"paneladmin", L""}, L"", nullptr},
      {{L"paneladmin", L""}, true, {L"paneladmin", L"", L"root"}, L"", nullptr},
      {{L"paneladmin", L"", L"root"}, true, {L"paneladmin", L"", L"root", L"admin"}, L"fallback-secret", nullptr},
      {{L"paneladmin", L"", L"root", L"admin"},
       true,
       {L"paneladmin", L"", L"root", L"admin"},
       nullptr,
       L"refused admin"},
      // Without its password the last fallback is skipped and the second one's failure is the answer.
      {{L"paneladmin", L"", L"root"}, false, {L"paneladmin", L"", L"root"}, nullptr, L"refused root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logins.size());
    calls.clear();
    // Resets values and passwords after the row before, so the fallback password is known only
    // when this row adds it.
    configureService();
    service.stored.clear();
    if (c.fallbackKnown) service.passwords[fallbackPasswordKey] = L"fallback-secret";
    auto db = accessor(c.refused);
    EXPECT_EQ(c.failure ? std::wstring(c.failure) : std::wstring(L"(connected)"), errorOf(*db));
    std::vector<std::wstring> logins;
    for (const ConnectCall& call : calls) logins.push_back(call.login);
    EXPECT_EQ(c.logins, logins);
    // Starts at 1 because call 0 is the main login with the service's values. The fallbacks go to
    // localhost, name no database and pass port 0.
    for (std::size_t i = 1; i < calls.size(); ++i) {
      EXPECT_EQ(L"localhost", calls[i].host);
      EXPECT_EQ(L"", calls[i].database);
      EXPECT_EQ(0, calls[i].port);
      EXPECT_EQ(calls[i].login == L"admin" ? L"fallback-secret" : L"", calls[i].password);
    }
    // Null means that nothing was stored. An empty text means that an empty password was stored,
    // as happens after the empty login or root is accepted.
    if (c.stored == nullptr) {
      EXPECT_TRUE(service.stored.empty());
    } else {
      ASSERT_EQ(1u, service.stored.size());
      EXPECT_EQ(L"pwd", service.stored[0].first);
      EXPECT_EQ(c.stored, service.stored[0].second);
    }
  }
}

TEST_F(Accessor, ASecondConnectReadsNothing) {
  configureService();
  auto db = accessor();
  db->connect();
  service.requests.clear();
  calls.clear();
  db->connect();
  EXPECT_TRUE(service.requests.empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(Accessor, ConnectNowConnectsInTheConstructor) {
  configureService();
  TRVDatabase db(std::make_unique<RecordingProvider>(&calls), true);
  EXPECT_EQ(1u, calls.size());
  EXPECT_TRUE(db.database()->isConnected());
}

TEST_F(Accessor, TheConfiguredEngineNameChoosesTheProvider) {
  service.values[L"TARVO_DATABASE_PROVIDER_NAME"] = L"Oracle";
  try {
    // The engine name is read while the accessor is built, so an unknown one fails in the
    // constructor even though no connect is asked for.
    TRVDatabase db(false);
    ADD_FAILURE() << "an unknown engine was accepted";
  } catch (const vexception& e) {
    EXPECT_EQ(L"Unable to build database provider Oracle", e.messageText());
  }
  service.values[L"TARVO_DATABASE_PROVIDER_NAME"] = L"";
  TRVDatabase db(false);
  EXPECT_EQ(L"MySQL", db.database()->providerName());
  EXPECT_FALSE(db.database()->isConnected());
}
