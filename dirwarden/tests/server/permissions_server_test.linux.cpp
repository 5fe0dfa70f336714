// The "--permissions" object against the MariaDB server of the run: its constructor connects the
// panel database, and the whole application runs with the real command table.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/runtime/logger.h"
#include "database/panel/panelservice.h"
#include "database/tests/fakes.h"
#include "dirwarden/app/dirwarden.h"
#include "dirwarden/commands/permissions.h"
#include "dirwarden/tests/dispatcherfixture.h"
#include "testing/childrun.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

int serverPort() {
  const char* dir = std::getenv("DW_MARIADB_DIR");
  if (dir == nullptr) return 0;
  std::ifstream in(std::string(dir) + "/port");
  int port = 0;
  in >> port;
  return port;
}

// The panel service is down: the settings come from the environment alone.
class PermissionsServer : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(0, serverPort()) << "the MariaDB fixture has not started (DW_MARIADB_DIR)";
    service.down = true;
    setPanelServiceForTesting(&service);
    SetEnvironmentVariableW(L"TARVO_DB_HOST", L"127.0.0.1");
    SetEnvironmentVariableW(L"TARVO_DB_PORT", std::to_wstring(serverPort()).c_str());
    SetEnvironmentVariableW(L"TARVO_DB_LOGIN", L"dwtest");
    SetEnvironmentVariableW(L"TARVO_DB_PASSWD", L"dwtest-pass");
    SetEnvironmentVariableW(L"TARVO_DB_NAME", L"trv");
  }
  void TearDown() override { setPanelServiceForTesting(nullptr); }
  dbtest::FakePanelService service;
};

} // namespace

TEST_F(PermissionsServer, TheConstructorConnectsThePanelDatabase) {
  Permissions permissions;
  EXPECT_TRUE(permissions.database.database().provider()->isConnected());
  VRecordSet rs = permissions.database.query(L"SELECT DATABASE() AS name");
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(L"trv", rs.get(L"name"));
}

TEST_F(PermissionsServer, ARefusedLoginWithoutFallbacksFailsTheConstructor) {
  SetEnvironmentVariableW(L"TARVO_DB_PASSWD", L"not-the-password");
  try {
    Permissions permissions;
    ADD_FAILURE() << "a refused login was taken";
  } catch (const vexception& e) {
    EXPECT_EQ(0u, e.message().rfind(L"Failed to connect to database: ", 0));
  }
}

// The application with its own table: every object is built, so the database is reached
// whatever the command word.
TEST_F(PermissionsServer, TheApplicationRunsWithTheRealTable) {
  const char* index = std::getenv("DW_DISPATCH_CASE");
  struct Case {
    std::vector<std::wstring> words;
    std::string console;
  };
  const std::vector<Case> cases = {
      // The prepare step's allowed-path check asks the panel service, which is not running here.
      {{L"root", L"cat", L"a.txt"},
       "The system cannot find the file specified. (Error code 2) at Unable to connect to pipe \\\\.\\pipe\\trvpipe"},
      {{L"ROOT", L"--permissions"}, "Usage:\npermissions --list | --set [args from stdin (delimiter - \\n)]\n"},
      {{L"root", L"--Tree", L"--path=x"}, DirWarden::usageText()},
  };
  if (!dwtest::inChild()) {
    dispatchtest::setShowAll(0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(0, dwtest::runThisTestInChild({{"DW_DISPATCH_CASE", std::to_string(i)}}));
    }
    return;
  }
  const Case& c = cases[std::atoi(index)];
  std::vector<std::wstring> text{L"C:\\Tarvo\\dirwarden.exe"};
  text.insert(text.end(), c.words.begin(), c.words.end());
  dispatchtest::Words words(text);
  DirWarden app;
  int result = -1;
  const std::string console = dwtest::captureStdout([&] { result = app.run(words.count(), words.data(), false); });
  EXPECT_EQ(1, result);
  EXPECT_EQ(c.console, console);
}
