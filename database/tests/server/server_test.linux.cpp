// The MySQL provider and the panel database accessor against the MariaDB server of the test run.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/runtime/codepage.h"
#include "base/runtime/format.h"
#include "database/panel/panelservice.h"
#include "database/panel/trvdatabase.h"
#include "database/providers/mysqlprovider.h"
#include "database/providers/recordset.h"
#include "database/providers/vdatabase.h"

namespace {

// Exercises the MySQL provider and TRVDatabase against a live MariaDB server, whose port is read
// from a file in DW_MARIADB_DIR. Most tests open a connection with connected(), read values with
// single() and compare the text that failureOf() takes from an exception. The tests for lost
// connections kill the provider's connection from a second one and count the calls of
// TestReconnectHandler. Tables live in a database that the tests share, so a test that creates one
// also drops it.
std::string fixtureFile(const char* name) {
  const char* dir = std::getenv("DW_MARIADB_DIR");
  if (dir == nullptr) return std::string();
  std::ifstream in(std::string(dir) + "/" + name);
  std::string value;
  std::getline(in, value);
  return value;
}

int serverPort() {
  // A missing directory or file gives an empty text, which atoi turns into 0; SetUp takes that as
  // a server that has not started.
  return std::atoi(fixtureFile("port").c_str());
}

const wchar_t* const host = L"127.0.0.1";
const wchar_t* const login = L"dwtest";
const wchar_t* const password = L"dwtest-pass";

// A failed connect throws, so a returned provider is connected.
std::unique_ptr<MySQLDatabaseProvider> connected(const wchar_t* database = L"dwtest") {
  auto provider = std::make_unique<MySQLDatabaseProvider>();
  provider->connect(host, database, login, password, serverPort(), L"");
  return provider;
}

// Reads the first column of the first row. A database null comes back as "(null)", which keeps it
// distinct from an empty text. The record set takes the result pointer and releases it on return.
std::wstring single(IDatabaseProvider& provider, const std::wstring& sql) {
  VRecordSet rs(provider.query(sql));
  EXPECT_TRUE(rs->next()) << "no row for the query";
  return rs.getString(0, L"(null)", false);
}

template <class F>
std::wstring failureOf(F f) {
  try {
    f();
  } catch (const vexception& e) {
    return e.messageText();
  }
  return L"(no failure)";
}

bool startsWith(const std::wstring& text, const std::wstring& prefix) {
  // compare() shortens the range when text is shorter than prefix, so a short text is simply
  // unequal.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Connects the provider again with the test account, counting its calls.
class TestReconnectHandler : public IReconnectHandler {
public:
  // Runs inside the failing statement, on the same provider object, so the caller's pointer stays
  // valid while the connection behind it is replaced.
  void reconnect(IDatabaseProvider* provider) override {
    ++calls;
    provider->connect(host, L"dwtest", login, password, serverPort(), L"");
  }
  int calls = 0;
};

// The server ends the provider's connection; returns when the server no longer lists it.
void killConnection(IDatabaseProvider& victim) {
  // The id has to be asked over the victim's own connection, since CONNECTION_ID() names the
  // connection that runs it.
  std::wstring id = single(victim, L"SELECT CONNECTION_ID()");
  auto killer = connected();
  killer->execute(L"KILL CONNECTION " + id);
  // KILL returns before the connection has necessarily ended, so the list is polled: 500 rounds of
  // 10 ms, about five seconds, before the test is failed.
  for (int i = 0; i < 500; ++i) {
    if (single(*killer, L"SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id) == L"0") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the server still lists the killed connection";
}

void clearSettings() {
  for (const wchar_t* v :
       {L"TARVO_DB_HOST", L"TARVO_DB_LOGIN", L"TARVO_DB_NAME", L"TARVO_DB_PASSWD", L"TARVO_DB_PORT", L"TARVO_DB_SOCK"})
    SetEnvironmentVariableW(v, nullptr);
}

class Server : public ::testing::Test {
protected:
  void SetUp() override {
    clearSettings();
    // A fatal failure in SetUp keeps the test body from running, so a missing server gives one
    // clear message.
    ASSERT_NE(0, serverPort()) << "the MariaDB fixture has not started (DW_MARIADB_DIR)";
  }
  void TearDown() override {
    // A failed ASSERT leaves a test before its own reset, so the pointer to its local service is
    // cleared here as well.
    setPanelServiceForTesting(nullptr);
    clearSettings();
  }
};

} // namespace

TEST_F(Server, ConnectSetsIsolationAndUtf8) {
  auto provider = connected();
  EXPECT_TRUE(provider->isConnected());
  EXPECT_TRUE(provider->ping());
  EXPECT_EQ(L"READ-UNCOMMITTED", single(*provider, L"SELECT @@session.tx_isolation"));
  std::wstring charset = single(*provider, L"SELECT @@session.character_set_client");
  // Newer servers report the character set utf8 under the name utf8mb3.
  EXPECT_TRUE(charset == L"utf8" || charset == L"utf8mb3") << charset.size();
  EXPECT_EQ(L"dwtest", single(*provider, L"SELECT DATABASE()"));
  EXPECT_EQ(L"MySQL", provider->providerName());
}

TEST_F(Server, AnEmptyDatabaseNameSelectsNone) {
  auto provider = connected(L"");
  VRecordSet rs(provider->query(L"SELECT DATABASE()"));
  ASSERT_TRUE(rs->next());
  // DATABASE() is null, not empty, when no database is selected.
  EXPECT_TRUE(rs->isNull(0, false));
}

TEST_F(Server, RefusedConnectionsLeaveTheProviderUnconnected) {
  MySQLDatabaseProvider provider;
  std::wstring wrong = failureOf([&] { provider.connect(host, L"dwtest", login, L"wrong", serverPort(), L""); });
  EXPECT_TRUE(startsWith(wrong, L"Failed to connect to database: Access denied for user 'dwtest'@"))
      << cstr(wrong, CP_UTF8);
  EXPECT_FALSE(provider.isConnected());
  // A connected provider that connects again closes first; a refusal leaves it unconnected.
  provider.connect(host, L"dwtest", login, password, serverPort(), L"");
  // Checks the type too, so that callers can tell a refused connection from other failures.
  EXPECT_THROW(provider.connect(host, L"dwtest", login, L"wrong", serverPort(), L""), VDatabase::ConnectException);
  EXPECT_FALSE(provider.isConnected());
  EXPECT_THROW(provider.query(L"SELECT 1"), vexception);
}

TEST_F(Server, EscapedValuesRoundTrip) {
  auto provider = connected();
  provider->execute(L"DROP TABLE IF EXISTS escaping");
  // utf8mb3 stores up to three bytes per character, which is enough for the values below; the
  // snowman U+2603 takes exactly three.
  provider->execute(L"CREATE TABLE escaping (id INT PRIMARY KEY, v VARCHAR(200)) CHARACTER SET utf8mb3");
  const std::wstring values[] = {L"O'Brien", L"back\\slash", L"quote\" and ''two''", L"na\u00efve \u2603 \u0416",
                                 L"new\nline\r\x1a"};
  int id = 0;
  for (const std::wstring& value : values) {
    // id is raised within this call, and the read that follows uses the new value.
    provider->execute(format(L"INSERT INTO escaping VALUES (%d, '%s')", ++id, provider->escape(value).c_str()));
    EXPECT_EQ(value, single(*provider, format(L"SELECT v FROM escaping WHERE id = %d", id)));
  }
  // A zero byte is stored; the record set reads text up to it.
  std::wstring withNul(L"a\0b", 3);
  provider->execute(L"INSERT INTO escaping VALUES (100, '" + provider->escape(withNul) + L"')");
  // 61, 00 and 62 are the bytes of "a", the zero and "b", which proves that all three reached the
  // table.
  EXPECT_EQ(L"610062", single(*provider, L"SELECT HEX(v) FROM escaping WHERE id = 100"));
  EXPECT_EQ(L"a", single(*provider, L"SELECT v FROM escaping WHERE id = 100"));
  provider->execute(L"DROP TABLE escaping");
}

TEST_F(Server, FailingStatementsNameTheStatementAndTheError) {
  auto provider = connected();
  std::wstring query = failureOf([&] { provider->query(L"SELEC 1"); });
  EXPECT_TRUE(startsWith(query, L"Can't query SELEC 1: MySQLDatabaseProvider error 1064:You have an error"))
      << cstr(query, CP_UTF8);
  std::wstring execute = failureOf([&] { provider->execute(L"DROP TABLE no_such_table"); });
  EXPECT_EQ(L"Can't execute DROP TABLE no_such_table: MySql error 1051:Unknown table 'dwtest.no_such_table'", execute);
  // A statement without rows runs, then its missing result fails the query.
  provider->execute(L"DROP TABLE IF EXISTS counted");
  provider->execute(L"CREATE TABLE counted (n INT)");
  provider->execute(L"INSERT INTO counted VALUES (1)");
  std::wstring noResult = failureOf([&] { provider->query(L"UPDATE counted SET n = 2"); });
  // The text ends after "error " because the UPDATE itself succeeded and there is no server error
  // to add. The next check sees its effect, so a failed query does not mean that nothing changed.
  EXPECT_EQ(L"Can't get result for query UPDATE counted SET n = 2 MySQLDatabaseProvider error ", noResult);
  EXPECT_EQ(L"2", single(*provider, L"SELECT n FROM counted"));
  provider->execute(L"DROP TABLE counted");
}

TEST_F(Server, AfterTheServerClosedTheConnectionAQueryIsRetriedOnceThroughTheHandler) {
  auto provider = connected();
  TestReconnectHandler handler;
  provider->setReconnectHandler(&handler);
  killConnection(*provider);
  // The caller notices nothing: the first attempt fails, the handler connects again and the second
  // attempt delivers the row.
  EXPECT_EQ(L"1", single(*provider, L"SELECT 1"));
  EXPECT_EQ(1, handler.calls);
}

TEST_F(Server, WithoutAHandlerALostConnectionFailsAtTheFirstAttempt) {
  auto provider = connected();
  killConnection(*provider);
  std::wstring failure = failureOf([&] { provider->query(L"SELECT 1"); });
  // The client reports 2013 when the connection is lost during the query and 2006 when it is
  // already known to be gone; either may come first.
  EXPECT_TRUE(startsWith(failure, L"Can't query SELECT 1: MySQLDatabaseProvider error 2013:") ||
              startsWith(failure, L"Can't query SELECT 1: MySQLDatabaseProvider error 2006:"))
      << cstr(failure, CP_UTF8);
}

TEST_F(Server, AnExecuteIsRetriedOnLostConnectionOnly) {
  auto provider = connected();
  TestReconnectHandler handler;
  provider->setReconnectHandler(&handler);
  // The first statement after the server closed the connection loses it during the statement.
  killConnection(*provider);
  provider->execute(L"DO 1");
  EXPECT_EQ(1, handler.calls);
  // Once the loss is known, the server is gone away (2006): an execute is not retried for that.
  provider->setReconnectHandler(nullptr);
  // With no handler the loss is not repaired, so "DO 2" fails with 2013 and the provider stays on
  // the dead connection for the next step.
  killConnection(*provider);
  std::wstring lost = failureOf([&] { provider->execute(L"DO 2"); });
  EXPECT_TRUE(startsWith(lost, L"Can't execute DO 2: MySql error 2013:")) << cstr(lost, CP_UTF8);
  // The handler is back before "DO 3", so that failure is due to error 2006 and not to a missing
  // handler. The call count therefore stays at 1.
  provider->setReconnectHandler(&handler);
  std::wstring gone = failureOf([&] { provider->execute(L"DO 3"); });
  EXPECT_TRUE(startsWith(gone, L"Can't execute DO 3: MySql error 2006:")) << cstr(gone, CP_UTF8);
  EXPECT_EQ(1, handler.calls);
  // A query is retried for it.
  EXPECT_EQ(L"4", single(*provider, L"SELECT 4"));
  EXPECT_EQ(2, handler.calls);
}

TEST_F(Server, RecordSetsTellNullFromEmptyAndFollowTheRows) {
  auto provider = connected();
  // Two columns share the name "a": index 0 is null and index 2 holds "x". A lookup by name finds
  // the later one, so get(L"a") further down returns "x".
  VRecordSet rs(provider->query(L"SELECT NULL AS a, '' AS b, 'x' AS a"));
  EXPECT_EQ(3u, rs->fieldCount());
  EXPECT_EQ(2, rs->fieldIndex(L"a"));
  EXPECT_EQ(-1, rs->fieldIndex(L"A"));
  EXPECT_FALSE(rs->hasField(L"c"));
  EXPECT_EQ(L"b", rs.fieldName(1));
  ASSERT_TRUE(rs->next());
  EXPECT_TRUE(rs->isNull(0, false));
  EXPECT_FALSE(rs->isNull(1, false));
  EXPECT_TRUE(rs->isNull(1, true));
  EXPECT_TRUE(rs->isEmpty(1, false));
  EXPECT_TRUE(rs->isEmpty(0, true));
  EXPECT_FALSE(rs->isEmpty(0, false));
  EXPECT_EQ(L"", rs.getString(0));
  // The default replaces the null. The false matters only for empty texts, which would then be
  // kept.
  EXPECT_EQ(L"0", rs->getString(0, L"0", false));
  std::wstring out = L"kept";
  EXPECT_FALSE(rs->tryGetString(0, out, false));
  EXPECT_EQ(L"kept", out);
  EXPECT_EQ(L"x", rs.get(L"a"));
  EXPECT_EQ(L"Unexpected query for column c", failureOf([&] { rs.get(L"c"); }));
  EXPECT_FALSE(rs->next());

  VRecordSet rows(provider->query(L"SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3"));
  // The count is available before the first row has been read.
  EXPECT_EQ(3, rows->recordCount());
  for (const wchar_t* expected : {L"1", L"2", L"3"}) {
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(expected, rows.getString(0));
  }
  EXPECT_FALSE(rows->next());
  // Only positions the set before the first row; the next() that follows is what makes that row
  // readable. last() does the same for the last row, so its next() gives 3.
  EXPECT_TRUE(rows->first());
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(L"1", rows.getString(0));
  EXPECT_TRUE(rows->last());
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(L"3", rows.getString(0));

  // An empty result is still a valid record set; next(), first() and last() return false on it and
  // nothing is thrown.
  VRecordSet none(provider->query(L"SELECT 1 FROM DUAL WHERE 1 = 0"));
  EXPECT_FALSE(none->next());
  EXPECT_FALSE(none->first());
  EXPECT_FALSE(none->last());
  EXPECT_EQ(0, none->recordCount());
}

TEST_F(Server, ProviderOperations) {
  auto provider = connected();
  provider->execute(L"DROP TABLE IF EXISTS axb");
  provider->execute(L"DROP TABLE IF EXISTS ms_jet_counter");
  // The name is chosen to match a_b, since the underscore in a LIKE pattern stands for any one
  // character, here the x.
  provider->execute(L"CREATE TABLE axb (n INT)");
  provider->execute(L"CREATE TABLE ms_jet_counter (id INT AUTO_INCREMENT PRIMARY KEY, val INT)");
  // The name is a LIKE pattern.
  EXPECT_TRUE(provider->tableExists(L"a_b"));
  EXPECT_FALSE(provider->tableExists(L"nothing"));
  std::int64_t first = provider->nextId(L"", L"");
  std::int64_t second = provider->nextId(L"", L"");
  EXPECT_GT(second, first);
  // Two ids were handed out but one row is left, so the counter table does not grow with each
  // call.
  EXPECT_EQ(L"1", single(*provider, L"SELECT COUNT(*) FROM ms_jet_counter"));
  provider->replace(L"ignored", L"insert into axb values (5)");
  EXPECT_EQ(L"5", single(*provider, L"SELECT n FROM axb"));
  // The word INSERT with nothing after it is refused with a message of its own and no server error
  // number.
  EXPECT_EQ(L"Can't execute replace(). Invalid INSERT request: INSERT",
            failureOf([&] { provider->replace(L"", L"INSERT"); }));
  EXPECT_EQ(1, provider->beginTransaction());
  EXPECT_EQ(0, provider->rollback());
  provider->useDatabase(L"trv");
  EXPECT_EQ(L"trv", single(*provider, L"SELECT DATABASE()"));
  // useDatabase made "trv" the current database, so the tables need the dwtest prefix to be found.
  provider->execute(L"DROP TABLE dwtest.axb");
  provider->execute(L"DROP TABLE dwtest.ms_jet_counter");
}

namespace {

// A panel service that is not running.
class StoppedService : public PanelServiceAccess {
public:
  std::wstring getString(const std::wstring&) override { throw vexception(L"the panel service is not running"); }
  std::wstring getPassword(const std::wstring&) override { throw vexception(L"the panel service is not running"); }
  void setPassword(const std::wstring&, const std::wstring&) override {
    throw vexception(L"the panel service is not running");
  }
};

} // namespace

TEST_F(Server, ThePanelDatabaseThroughTheAccessor) {
  StoppedService service;
  setPanelServiceForTesting(&service);
  // TARVO_DB_NAME stays unset, so with the service stopped the default "trv" is used; that is
  // where sys_users is looked up.
  SetEnvironmentVariableW(L"TARVO_DB_HOST", host);
  SetEnvironmentVariableW(L"TARVO_DB_PORT", std::to_wstring(serverPort()).c_str());
  SetEnvironmentVariableW(L"TARVO_DB_LOGIN", login);
  SetEnvironmentVariableW(L"TARVO_DB_PASSWD", password);
  TRVDatabase db(true);
  VRecordSet rs = db.query(L"SELECT id, home FROM sys_users WHERE login = '" + db.escape(L"alpha") + L"'");
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(L"1", rs.get(L"id"));
  EXPECT_EQ(L"C:\\Inetpub\\vhosts\\alpha.test", rs.get(L"home"));
  setPanelServiceForTesting(nullptr);
}

TEST_F(Server, WhenEveryLoginIsRefusedTheLastFallbackFailureLeaves) {
  StoppedService service;
  setPanelServiceForTesting(&service);
  // Nothing answers on the local server's default socket; the service knows no fallback password.
  TRVDatabase db(false);
  // With no password in the environment or from the service, the main login is not tried, and the
  // last fallback is skipped for the same reason. The failure seen here comes from the fallbacks
  // before it, which need no stored password.
  std::wstring failure = failureOf([&] { db.connect(); });
  EXPECT_TRUE(startsWith(failure, L"Failed to connect to database: ")) << cstr(failure, CP_UTF8);
  EXPECT_FALSE(db.database()->isConnected());
  setPanelServiceForTesting(nullptr);
}

TEST_F(Server, ARecordSetOutlivesItsConnection) {
  VRecordSet rs;
  {
    auto provider = connected();
    // The provider is destroyed at the end of this block, before the row is read. The result must
    // therefore hold its rows itself and not fetch them through the connection.
    rs = provider->query(L"SELECT 'kept' AS v");
  }
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(L"kept", rs.get(L"v"));
}
