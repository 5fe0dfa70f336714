// Running the current GoogleTest case again in a child process of its own (Linux tests only):
// a fresh process gives the case fresh process-wide state (the logger, its event source, the
// first-console-line flag) on the same winsim machine; in the child, captureStdout collects
// exactly what a stretch of code writes to standard output.
//
//   TEST(Suite, Case) {
//     if (!dwtest::inChild()) {
//       EXPECT_EQ(0, dwtest::runThisTestInChild());   // the child's own assertions decide
//       return;
//     }
//     int result = 0;
//     std::string out = dwtest::captureStdout([&] { result = runSomething(); });
//     EXPECT_EQ("text", out);
//   }
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace dwtest {

inline constexpr const char* kChildVariable = "DW_CHILD_TEST";

inline bool inChild() {
  const char* value = std::getenv(kChildVariable);
  return value != nullptr && *value != '\0';
}

// Runs this executable again, filtered to the current test, with the extra environment
// variables; answers the child's exit status (GoogleTest's: 0 when every assertion held), or
// 128 + the signal that ended it. The child's report goes to this process's output.
inline int runThisTestInChild(const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  environment.push_back(std::string(kChildVariable) + "=1");
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  std::fflush(stdout);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs fn with standard output (the C stream and file descriptor 1) going to a temporary file,
// and answers what was written.
inline std::string captureStdout(const std::function<void()>& fn) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    ADD_FAILURE() << "no temporary file for the capture";
    return std::string();
  }
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(fileno(file), 1);
  fn();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  std::rewind(file);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  std::fclose(file);
  return out;
}

} // namespace dwtest
