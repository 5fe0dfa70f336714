// Runs one test case of this executable again in a child process with extra environment
// variables (Linux tests only); the child's exit code is GoogleTest's.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace accountstest {

inline const char* const childMarker = "WINSIM_ACCOUNTS_CHILD";

inline bool inChild() {
  return std::getenv(childMarker) != nullptr;
}

// The exit code of the current test case run as a child with the variables added (or replaced).
inline int runThisTestInChild(const std::vector<std::pair<std::string, std::string>>& variables) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& v : variables) replaced = replaced || entry.rfind(v.first + "=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& v : variables) env.push_back(v.first + "=" + v.second);
  env.push_back(std::string(childMarker) + "=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace accountstest
