// The panel database accessor with its settings from the real panel service program.
#include <windows.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/panel/connectionsettings.h"
#include "database/panel/trvdatabase.h"

// Starts the real panel service with a configuration written for the test and lets TRVDatabase
// take its connection settings from it. ServiceProgram writes the file, spawns the process and
// waits for its first output line, so the service can be asked once listening() is true. Its
// destructor ends the process.
extern char** environ;

namespace {

int serverPort() {
  const char* dir = std::getenv("DW_MARIADB_DIR");
  if (dir == nullptr) return 0;
  std::ifstream in(std::string(dir) + "/port");
  int port = 0;
  in >> port;
  return port;
}

// The panel-service program on the test's machine, ended with the scope.
class ServiceProgram {
public:
  explicit ServiceProgram(const std::string& config) {
    const char* root = std::getenv("WINSIM_ROOT");
    std::filesystem::path dir = std::filesystem::path(root != nullptr ? root : ".") / "db-panel-service";
    std::filesystem::create_directories(dir);
    std::string file = (dir / "panel-service.conf").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program starts.
    std::ofstream(file, std::ios::binary) << config;
    int out[2];
    // Leaves no process and no stream, so listening() is false and the destructor has nothing to
    // do.
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = DW_PANEL_SERVICE;
    char* argv[] = {program.data(), file.data(), nullptr};
    // A failed spawn may leave any value in m_pid; 0 keeps the destructor from signalling a
    // foreign process.
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end. Otherwise, if the child ended without
    // writing, the read below would never see the end of the stream.
    close(out[1]);
    // Its first line says that the pipe exists.
    m_out = fdopen(out[0], "r");
    char line[256] = {};
    m_listening = m_pid > 0 && std::fgets(line, sizeof line, m_out) != nullptr;
  }
  ~ServiceProgram() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      int status = 0;
      // Collects the ended child, which would otherwise remain as a zombie.
      waitpid(m_pid, &status, 0);
    }
    if (m_out != nullptr) std::fclose(m_out);
  }
  bool listening() const { return m_listening; }

private:
  pid_t m_pid = 0;
  std::FILE* m_out = nullptr;
  bool m_listening = false;
};

} // namespace

TEST(PanelServiceSettings, TheAccessorConnectsWithWhatTheServiceAnswers) {
  const int port = serverPort();
  ASSERT_NE(0, port) << "the MariaDB fixture has not started (DW_MARIADB_DIR)";
  ServiceProgram service(
      "[values]\n"
      "MySQL_DB_HOST=127.0.0.1\n"
      "MySQL_DB_PORT=" +
      std::to_string(port) +
      "\n"
      "TARVO_DATABASE_LOGIN=dwtest\n"
      "mySQLDBName=trv\n"
      "[passwords]\n"
      "pwd=dwtest-pass\n");
  ASSERT_TRUE(service.listening());
  EXPECT_EQ(L"127.0.0.1", getDatabaseHost());
  EXPECT_EQ(port, getDatabasePort());
  // Not configured in the service: the default.
  EXPECT_EQ(L"MySQL", getDatabaseProviderName());
  TRVDatabase db(true);
  VRecordSet rs = db.query(L"SELECT name FROM domains WHERE id = 1");
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(L"alpha.test", rs.get(L"name"));
}
