// The dirwarden executable without a command: the application usage and exit code 1.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ProgramRun {
  std::string out;
  int exitCode = -1;
};

// Runs the built program with the words, standard output captured (standard error passes).
ProgramRun runDirwarden(const std::vector<std::string>& words) {
  std::vector<std::string> args{DW_DIRWARDEN_EXE};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  ProgramRun run;
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(pipeFds[0]);
  return run;
}

std::string expectedUsage() {
  std::ifstream in(DW_EXPECTED_DIR "/usage.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

TEST(Usage, NoWordsOrTheUserWordAlonePrintTheApplicationUsage) {
  const std::string usage = expectedUsage();
  ASSERT_EQ(0u, usage.rfind("Usage: dirwarden user [OPTIONS]...\n\n", 0));
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, std::vector<std::string>{"alice"}}) {
    SCOPED_TRACE(words.size());
    ProgramRun run = runDirwarden(words);
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ(usage, run.out);
  }
}

// An unknown command word needs the panel database first: tests/panel/ runs it on the panel machine.
