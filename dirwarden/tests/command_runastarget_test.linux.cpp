// Command::runAsTarget in a process of a hosting account, with the run-as service: the execute
// step runs as the target, or as the built-in Administrator when the target holds no SID.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/security/tokens.h"
#include "base/security/vaccount.h"
#include "dirwarden/commands/command.h"
#include "dirwarden/tests/runaspeer.linux.h"
#include "testing/childrun.h"

#include <cstdlib>
#include <string>

namespace {

// Checks which account a command's execute step runs under after runAsTarget. The test runs itself
// twice: the parent adds the users, starts the peer and launches a child under the hosting
// account's SID, and the child starts two commands. Execute stores the SID of the process token
// for the test to compare.
class TargetStep : public Command {
public:
  TargetStep() { impersonateTarget = true; }
  std::wstring name() const override { return L"probe"; }
  int start(int count, wchar_t** words) override {
    runAsTarget();
    return 0;
  }
  void execute() override {
    TokenAccount user;
    user.setTokenUser(GetCurrentProcess());
    executedAs = user.stringSid();
  }
  std::wstring executedAs;
};

} // namespace

TEST(CommandRunAsTarget, ExecutesAsTheTargetOrTheAdministrator) {
  if (!dwtest::inChild()) {
    runaspeertest::addUser(L"hostuser");
    runaspeertest::addUser(L"trvadm");
    runaspeertest::addUser(L"Tarvo Administrator");
    // The peer is a local object, so it stays alive until the child run below has ended.
    runaspeertest::Peer peer("serve", "hostuser=Administrator,hostuser\nAdministrator=hostuser\n");
    const std::wstring sid = VAccount(nullptr, L"hostuser").stringSid();
    EXPECT_EQ(0, dwtest::runThisTestInChild({{"WINSIM_ACCOUNT", std::string(sid.begin(), sid.end())}}));
    return;
  }
  ASSERT_FALSE(isProcessAdministrator());
  const VAccount hosting(nullptr, L"hostuser");
  {
    TargetStep step;
    step.target.setSid(hosting.sid());
    EXPECT_EQ(0, step.start(0, nullptr));
    EXPECT_EQ(hosting.stringSid(), step.executedAs);
  }
  {
    // A fresh step begins with an empty executedAs, so an execute that never ran fails the
    // comparison too.
    TargetStep step;
    EXPECT_EQ(0, step.start(0, nullptr));
    EXPECT_EQ(administratorSid().stringSid(), step.executedAs);
  }
}
