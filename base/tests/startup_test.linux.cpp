// At exit the final clean-ups run after every ordinary exit clean-up, while the execution
// context still exists, and the context goes last.
#include "base/runtime/executecontext.h"
#include "base/runtime/startup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

int reportFd = -1;

// Writes straight to the pipe with no stdio buffer, so each letter reaches the parent in the order
// the clean-ups ran, even late in exit.
void say(char c) { (void)!write(reportFd, &c, 1); }

struct LateObject {
  // A capital letter means that the clean-up still found the context alive, a small one that it
  // was gone.
  ~LateObject() { say(ExecuteContext::getInstance()->slot(1) != nullptr ? 'S' : 's'); }
};

void finalCleanup() { say(m_ExecuteContext_4D93FADE_7B9E_4286_AE07_54AF471F7E22 != nullptr ? 'F' : 'f'); }
void earlierFinalCleanup() { say('E'); }

} // namespace

TEST(StartupLinux, FinalCleanupsRunAfterTheOthersWithTheContextAlive) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    reportFd = fds[1];
    startup::atFinalExit(earlierFinalCleanup);
    startup::atFinalExit(finalCleanup);
    ExecuteContext::getInstance()->allocSlot(1, 8);
    // Exit runs handlers and static destructors in reverse order of registration: the lambda's X,
    // then this object's S. The final clean-ups follow, also last registered first, so F comes
    // before E.
    static LateObject late;
    std::atexit([] { say('X'); });
    std::exit(0);
  }
  // The parent must drop its copy of the write end, or read would never report end of file after
  // the child exits.
  close(fds[1]);
  std::string order;
  char buffer[16];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) order.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ("XSFE", order);
}
