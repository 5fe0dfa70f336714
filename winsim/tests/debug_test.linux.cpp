// Debugger presence follows a tracer, and debugger output reaches standard error only then.
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

struct ChildResult {
  int exitCode = -1;
  std::string stderrText;
};

// Runs a child that reports IsDebuggerPresent in its exit code after writing debugger output.
ChildResult runChild(bool traced) {
  int fds[2];
  EXPECT_EQ(0, pipe(fds));
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
    OutputDebugStringW(L"to the debugger");
    _exit(IsDebuggerPresent() ? 1 : 0);
  }
  close(fds[1]);
  ChildResult result;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.stderrText.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

} // namespace

TEST(DebugLinux, ATracerIsADebugger) {
  ChildResult plain = runChild(false);
  EXPECT_EQ(0, plain.exitCode);
  EXPECT_EQ("", plain.stderrText);
  ChildResult traced = runChild(true);
  EXPECT_EQ(1, traced.exitCode);
  EXPECT_EQ("to the debugger", traced.stderrText);
}
