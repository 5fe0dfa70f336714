// The run-as step on a machine with the run-as service: which requests it sends and under which
// identities the prepare and execute steps run.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/runtime/runtimeerrors.h"
#include "base/runtime/vexception.h"
#include "base/security/tokens.h"
#include "base/security/vaccount.h"
#include "dirwarden/app/adminlike.h"
#include "dirwarden/app/runasconnection.h"
#include "dirwarden/app/runasuser.h"
#include "dirwarden/tests/runaspeer.linux.h"
#include "testing/childrun.h"

#include <string>
#include <vector>

namespace {

using runaspeertest::kindOneLine;
using runaspeertest::Peer;

struct Identity {
  bool administrator = false;
  std::wstring tokenUser;
  std::wstring currentName;
};

class RecordingStep : public RunTime::RunAsUser {
public:
  explicit RecordingStep(bool cancelInPrepare = false, bool impersonate = true) : m_cancel(cancelInPrepare) {
    impersonateTarget = impersonate;
  }

  void prepare() override {
    prepared = now();
    if (m_cancel) throw RunTime::CancelPrepareException();
  }
  void execute() override {
    executed = now();
    ran = true;
  }

  Identity prepared, executed;
  bool ran = false;

private:
  Identity now() const {
    TokenAccount user;
    user.setTokenUser(GetCurrentProcess());
    return {isProcessAdministrator(), user.stringSid(), currentName};
  }
  bool m_cancel;
};

void addPanelAccounts() {
  runaspeertest::addUser(L"hostuser");
  runaspeertest::addUser(L"trvadm");
  runaspeertest::addUser(L"Tarvo Administrator");
}

std::string sidOf(const wchar_t* name) {
  std::wstring sid = VAccount(nullptr, name).stringSid();
  return std::string(sid.begin(), sid.end());
}

// The service lets the hosting account become the Administrator, and the Administrator (the
// identity of its second request) become the hosting account.
const char* const allowHosting = "hostuser=Administrator,hostuser\nAdministrator=hostuser\n";

TEST(RunAsStep, AdministratorProcessForRootSendsNoRequest) {
  addPanelAccounts();
  Peer peer("serve", allowHosting);
  RecordingStep step;
  step.runAs(administratorSid());
  ASSERT_TRUE(step.ran);
  const std::wstring administrator = administratorSid().stringSid();
  EXPECT_TRUE(step.prepared.administrator);
  EXPECT_EQ(administrator, step.prepared.tokenUser);
  EXPECT_EQ(administrator, step.executed.tokenUser);
  EXPECT_EQ(L"Administrator", step.executed.currentName);
  EXPECT_TRUE(peer.journal().empty());
}

// Runs body in a child process that runs as the hosting account, with the service started here.
template <class Body>
void asHostingAccount(Body body) {
  if (!dwtest::inChild()) {
    addPanelAccounts();
    Peer peer("serve", allowHosting);
    EXPECT_EQ(
        0, dwtest::runThisTestInChild({{"WINSIM_ACCOUNT", sidOf(L"hostuser")}, {"RUNAS_JOURNAL", peer.journalFile()}}));
    return;
  }
  ASSERT_FALSE(isProcessAdministrator());
  body(runaspeertest::readJournal(std::getenv("RUNAS_JOURNAL")));
}

TEST(RunAsStep, NonAdministratorForAHostingAccountSendsTwoModeFiveRequests) {
  asHostingAccount([](auto) {
    const VAccount hosting(nullptr, L"hostuser");
    RecordingStep step;
    step.runAs(hosting);
    ASSERT_TRUE(step.ran);
    EXPECT_TRUE(step.prepared.administrator);
    EXPECT_EQ(administratorSid().stringSid(), step.prepared.tokenUser);
    EXPECT_EQ(L"Administrator", step.prepared.currentName);
    EXPECT_FALSE(step.executed.administrator);
    EXPECT_EQ(hosting.stringSid(), step.executed.tokenUser);
    EXPECT_EQ(L"hostuser", step.executed.currentName);
    std::vector<std::wstring> expected = {kindOneLine(5, administratorSid().stringSid()),
                                          kindOneLine(5, hosting.stringSid())};
    EXPECT_EQ(expected, runaspeertest::readJournal(std::getenv("RUNAS_JOURNAL")));
  });
}

TEST(RunAsStep, WithoutImpersonateTargetTheSwitchToTheTargetIsModeFour) {
  asHostingAccount([](auto) {
    const VAccount hosting(nullptr, L"hostuser");
    RecordingStep step(false, false);
    step.runAs(hosting);
    EXPECT_EQ(hosting.stringSid(), step.executed.tokenUser);
    std::vector<std::wstring> expected = {kindOneLine(5, administratorSid().stringSid()),
                                          kindOneLine(4, hosting.stringSid())};
    EXPECT_EQ(expected, runaspeertest::readJournal(std::getenv("RUNAS_JOURNAL")));
  });
}

TEST(RunAsStep, APrepareStepThatCancelsSendsNoSecondRequest) {
  asHostingAccount([](auto) {
    RecordingStep step(true);
    step.runAs(VAccount(nullptr, L"hostuser"));
    EXPECT_FALSE(step.ran);
    EXPECT_EQ(administratorSid().stringSid(), step.prepared.tokenUser);
    std::vector<std::wstring> expected = {kindOneLine(5, administratorSid().stringSid())};
    EXPECT_EQ(expected, runaspeertest::readJournal(std::getenv("RUNAS_JOURNAL")));
  });
}

TEST(RunAsStep, NonAdministratorForAnAdminLikeTargetIsSwitchedOnce) {
  asHostingAccount([](auto) {
    RecordingStep step;
    step.runAs(VAccount(nullptr, L"trvadm"));
    ASSERT_TRUE(step.ran);
    EXPECT_EQ(administratorSid().stringSid(), step.executed.tokenUser);
    EXPECT_EQ(1u, runaspeertest::readJournal(std::getenv("RUNAS_JOURNAL")).size());
  });
}

TEST(AdminLike, TargetsInOrderAndMissingPanelAccounts) {
  // Without the panel accounts only the first two targets can be told apart.
  EXPECT_TRUE(isAdminLike(administratorSid()));
  EXPECT_TRUE(isAdminLike(administratorsSid()));
  EXPECT_THROW(isAdminLike(usersSid()), std::exception);
  runaspeertest::addUser(L"trvadm");
  EXPECT_TRUE(isAdminLike(VAccount(nullptr, L"trvadm")));
  EXPECT_THROW(isAdminLike(usersSid()), std::exception);
  runaspeertest::addUser(L"Tarvo Administrator");
  EXPECT_TRUE(isAdminLike(VAccount(nullptr, L"Tarvo Administrator")));
  EXPECT_FALSE(isAdminLike(usersSid()));
  EXPECT_FALSE(isAdminLike(systemSid()));
}

} // namespace
