// What the database layer writes to the diagnostic log while "Debug" is on: every statement,
// never a password.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/runtime/codepage.h"
#include "base/runtime/logger.h"
#include "database/panel/panelservice.h"
#include "database/panel/trvdatabase.h"
#include "database/providers/mysqlprovider.h"
#include "testing/childrun.h"
#include "winsim/eventlog.h"

namespace {

// Runs a database session with logging switched on and then searches the event log for what must
// and must not be there. The order matters: the registry values are written first, then the
// stopped panel service and the environment are put in place, and only then does TRVDatabase
// connect, so the statements of the connect itself are logged too. The records are read after the
// session has ended. All of this happens in a child process.
const wchar_t kConfigKey[] = L"SOFTWARE\\Tarvo\\TRV Config\\Config";

// The size is in bytes. ASSERT_EQ returns from this helper alone, so a failure is recorded but the
// calling test goes on.
void setConfig(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, kConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
  RegCloseKey(key);
}

// Returns 0 when the directory is not set or its port file cannot be read.
int serverPort() {
  const char* dir = std::getenv("DW_MARIADB_DIR");
  if (dir == nullptr) return 0;
  std::ifstream in(std::string(dir) + "/port");
  int port = 0;
  in >> port;
  return port;
}

class StoppedService : public PanelServiceAccess {
public:
  std::wstring getString(const std::wstring&) override { throw vexception(L"the panel service is not running"); }
  std::wstring getPassword(const std::wstring&) override { throw vexception(L"the panel service is not running"); }
  void setPassword(const std::wstring&, const std::wstring&) override {
    throw vexception(L"the panel service is not running");
  }
};

} // namespace

TEST(DatabaseLog, StatementsAreLoggedPasswordsNever) {
  // The parent starts the child and expects exit code 0; the lines after this block run in the
  // child, so its environment changes do not reach other tests.
  if (!dwtest::inChild()) {
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  ASSERT_NE(0, serverPort()) << "the MariaDB fixture has not started (DW_MARIADB_DIR)";
  const DWORD on = 1;
  setConfig(L"Debug", REG_DWORD, &on, sizeof on);
  const std::wstring messageFile = L"C:\\Program Files\\Tarvo\\admin\\bin\\trvmsg.dll";
  // RegSetValueExW counts bytes, so each character counts as two and the terminating zero is
  // included.
  setConfig(L"TarvoService", REG_SZ, messageFile.c_str(), static_cast<DWORD>((messageFile.size() + 1) * 2));
  StoppedService service;
  setPanelServiceForTesting(&service);
  SetEnvironmentVariableW(L"TARVO_DB_HOST", L"127.0.0.1");
  SetEnvironmentVariableW(L"TARVO_DB_PORT", std::to_wstring(serverPort()).c_str());
  SetEnvironmentVariableW(L"TARVO_DB_LOGIN", L"dwtest");
  SetEnvironmentVariableW(L"TARVO_DB_PASSWD", L"dwtest-pass");
  SetEnvironmentVariableW(L"TARVO_DB_NAME", L"dwtest");

  {
    TRVDatabase db(true);
    db.query(L"SELECT 1");
    // executeSecret is called on the concrete type. The cast holds because the stopped service
    // leaves the engine at its default, MySQL.
    auto* provider = static_cast<MySQLDatabaseProvider*>(db.database().provider());
    // A statement that carries a password is neither logged nor quoted when it fails.
    std::wstring failure;
    try {
      // The table is missing on purpose. An ordinary execute would quote the statement in its
      // failure, so the message must show the error alone.
      provider->executeSecret(L"UPDATE no_such_table SET Password = OLD_PASSWORD('hush-hush-42')");
    } catch (const vexception& e) {
      failure = e.messageText();
    }
    EXPECT_EQ(L"Can't execute: MySql error 1146:Table 'dwtest.no_such_table' doesn't exist", failure);
  }
  // The service is a local of this test, so its pointer is withdrawn before it goes out of scope.
  setPanelServiceForTesting(nullptr);

  std::wstring logged;
  for (const winsim::EventLogRecord& record : winsim::readEventLog(L"", LogManager::getInstance().eventSourceName()))
    for (const std::wstring& text : record.strings) logged += text + L"\n";
  EXPECT_NE(std::wstring::npos,
            logged.find(L"MySQLDatabaseProvider Execute: SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED\n"));
  EXPECT_NE(std::wstring::npos, logged.find(L"MySQLDatabaseProvider Query: select version()\n"));
  EXPECT_NE(std::wstring::npos, logged.find(L"MySQLDatabaseProvider Execute: SET NAMES 'utf8'\n"));
  EXPECT_NE(std::wstring::npos, logged.find(L"SQL: SELECT 1\n"));
  EXPECT_EQ(std::wstring::npos, logged.find(L"dwtest-pass")) << cstr(logged, CP_UTF8);
  EXPECT_EQ(std::wstring::npos, logged.find(L"hush-hush-42")) << cstr(logged, CP_UTF8);
}
