// dwtest::runProgram and dwtest::runDirwarden: a program run with its standard output and exit
// code captured exactly, ended (with its whole process group) when it outlives its time-out
// (Linux tests only).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace dwtest {

struct ProgramRun {
  std::string out;
  int exitCode = -1; // 128 + the signal when a signal ended it
  bool timedOut = false;
  bool started = false;
};

struct RunOptions {
  std::map<std::string, std::string> environment; // set (or replace) in the child's environment
  std::chrono::milliseconds timeout{30000};
};

// Standard error passes through to the test's own; standard input is empty.
inline ProgramRun runProgram(const std::vector<std::string>& args, const RunOptions& options = {}) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string name = eq ? std::string(*e, static_cast<std::size_t>(eq - *e)) : std::string(*e);
    if (!options.environment.count(name)) envText.emplace_back(*e);
  }
  for (const auto& [name, value] : options.environment) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText(args);
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  ProgramRun run;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a time-out ends whatever the program started as well.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return run;
  }
  run.started = true;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      break;
    }
    pollfd fd{pipeFds[0], POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      run.timedOut = true;
      break;
    }
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  if (run.timedOut) kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

struct DirwardenRun : RunOptions {
  std::string machine;   // WINSIM_ROOT of the run
  std::string asAccount; // empty: the built-in Administrator; otherwise through `winsim exec --as`
};

// dirwarden with the words on a machine; needs the paths of the two programs.
inline ProgramRun runDirwarden(const std::string& dirwarden, const std::string& winsimTool,
                               const std::vector<std::string>& words, const DirwardenRun& how) {
  std::vector<std::string> args;
  if (!how.asAccount.empty()) args = {winsimTool, "exec", "--as", how.asAccount, "--"};
  args.push_back(dirwarden);
  args.insert(args.end(), words.begin(), words.end());
  RunOptions options = how;
  options.environment["WINSIM_ROOT"] = how.machine;
  return runProgram(args, options);
}

} // namespace dwtest
