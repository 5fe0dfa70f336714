// PanelServicePeer (Linux tests): the panel-service program started on the test's machine with a
// configuration file of the test's own, ended at the end of the scope.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace dwtest {

class PanelServicePeer {
public:
  // Writes the configuration (UTF-8) and starts the service; returns once its pipe exists.
  explicit PanelServicePeer(const std::string& config, const std::string& tag = "panel") {
    const char* root = std::getenv("WINSIM_ROOT");
    m_dir = std::filesystem::path(root != nullptr ? root : ".") / ("peer-" + tag);
    std::filesystem::create_directories(m_dir);
    m_config = m_dir / "panel-service.conf";
    if (!std::filesystem::exists(m_config) || !config.empty()) std::ofstream(m_config, std::ios::binary) << config;
    start();
  }
  ~PanelServicePeer() { stop(); }
  PanelServicePeer(const PanelServicePeer&) = delete;
  PanelServicePeer& operator=(const PanelServicePeer&) = delete;

  void start() {
    int out[2];
    ASSERT_EQ(0, pipe(out));
    m_log = m_dir / "panel-service.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = DW_PANEL_SERVICE;
    std::string config = m_config.string();
    char* argv[] = {program.data(), config.data(), nullptr};
    const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ASSERT_EQ(0, spawned);
    // The first line says the pipe exists; the rest of the output is kept for the checks.
    m_out = fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(nullptr, std::fgets(line, sizeof line, m_out)) << "the service ended before listening";
    m_firstLine = line;
  }

  // Ends the service at once, as a crash would.
  void stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      int status = 0;
      waitpid(m_pid, &status, 0);
      m_pid = 0;
    }
    if (m_out != nullptr) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, m_out)) > 0) m_rest.append(buffer, n);
      std::fclose(m_out);
      m_out = nullptr;
    }
  }

  const std::filesystem::path& configFile() const { return m_config; }
  // Everything the service wrote to its standard output and error so far (after stop()).
  std::string output() const {
    std::ifstream log(m_log, std::ios::binary);
    std::string err((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return m_firstLine + m_rest + err;
  }

private:
  std::filesystem::path m_dir;
  std::filesystem::path m_config;
  std::filesystem::path m_log;
  pid_t m_pid = 0;
  std::FILE* m_out = nullptr;
  std::string m_firstLine;
  std::string m_rest;
};

} // namespace dwtest
