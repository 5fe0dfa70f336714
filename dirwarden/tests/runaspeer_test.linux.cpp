// The run-as client against the run-as service peer: a granted switch, the caller checks of the
// service, and a service told to refuse, hang, close mid-reply or answer garbage.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include "base/runtime/vexception.h"
#include "base/security/vaccount.h"
#include "dirwarden/app/inheritancequery.h"
#include "dirwarden/app/runasclient.h"
#include "dirwarden/app/runasconnection.h"
#include "dirwarden/tests/runaspeer.linux.h"
#include "testing/childrun.h"

#include <string>
#include <thread>

namespace {

using runaspeertest::Peer;

template <class F>
std::wstring failureOf(F fn) {
  try {
    fn();
  } catch (const vexception& e) {
    return e.messageText();
  } catch (const std::exception& e) {
    const std::string text = e.what();
    return std::wstring(text.begin(), text.end());
  }
  return L"";
}

std::wstring tokenUser() {
  TokenAccount user;
  user.setTokenUser(GetCurrentProcess());
  return user.stringSid();
}

class RunAsPeerTest : public ::testing::Test {
protected:
  void SetUp() override {
    runaspeertest::addUser(L"hostuser");
    hosting = VAccount(nullptr, L"hostuser");
  }
  void TearDown() override {
    RevertToSelf();
    runasconnection::dropConnection();
  }
  VAccount hosting;
};

TEST_F(RunAsPeerTest, AnAllowedSwitchGivesTheThreadTheAccount) {
  Peer peer("serve", "Administrator=hostuser\n");
  RunAsClient().runAsUserImpersonated(hosting.sid());
  EXPECT_EQ(hosting.stringSid(), tokenUser());
  // Mode 4 switches the thread as well; the caller is now the hosting account, which may not
  // switch to anyone.
  RevertToSelf();
  RunAsClient().runAsUser(hosting.sid());
  EXPECT_EQ(hosting.stringSid(), tokenUser());
  const std::wstring refused = failureOf([&] { RunAsClient().runAsUser(administratorSid().sid()); });
  EXPECT_NE(std::wstring::npos, refused.find(L"may not switch to")) << refused;
  EXPECT_EQ(hosting.stringSid(), tokenUser());
  EXPECT_EQ(3u, peer.journal().size());
}

TEST_F(RunAsPeerTest, ACallerTheConfigurationDoesNotNameIsRefused) {
  Peer peer("serve", "hostuser=*\n");
  const std::wstring failure = failureOf([&] { RunAsClient().runAsUserImpersonated(hosting.sid()); });
  EXPECT_NE(std::wstring::npos, failure.find(L"may not switch to")) << failure;
  EXPECT_EQ(administratorSid().stringSid(), tokenUser());
}

TEST_F(RunAsPeerTest, ARequestNamingAnotherProcessIsRefused) {
  Peer peer("serve", "Administrator=*\n");
  // Written by hand: the client always names its own process.
  const std::wstring failure = failureOf([&] {
    runasconnection::sendRequest(
        runasprotocol::runAsRequest(5, hosting.sid(), GetCurrentProcessId() + 1, GetCurrentThreadId()));
    runasconnection::readReply();
  });
  EXPECT_NE(std::wstring::npos, failure.find(L"comes from process")) << failure;
  EXPECT_EQ(administratorSid().stringSid(), tokenUser());
}

TEST_F(RunAsPeerTest, AThreadOfAnotherProcessIsRefused) {
  Peer peer("serve", "Administrator=*\n");
  // Thread ids of this machine's other processes are the service's own here.
  const std::wstring failure = failureOf([&] {
    runasconnection::sendRequest(runasprotocol::runAsRequest(5, hosting.sid(), GetCurrentProcessId(), 1));
    runasconnection::readReply();
  });
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(administratorSid().stringSid(), tokenUser());
}

TEST_F(RunAsPeerTest, AnUnknownSidIsRefused) {
  Peer peer("serve", "Administrator=*\n");
  VAccount unknown;
  unknown.setStringSid(L"S-1-5-21-1-2-3-4242");
  const std::wstring failure = failureOf([&] { RunAsClient().runAsUserImpersonated(unknown.sid()); });
  EXPECT_NE(std::wstring::npos, failure.find(L"No account has the SID")) << failure;
}

TEST_F(RunAsPeerTest, RefusingServiceFailsWithItsText) {
  Peer peer("refuse", "Administrator=*\n", "refuseText=Switching is off 100%\n");
  EXPECT_EQ(L"Switching is off 100%", failureOf([&] { RunAsClient().runAsUserImpersonated(hosting.sid()); }));
  EXPECT_EQ(administratorSid().stringSid(), tokenUser());
}

TEST_F(RunAsPeerTest, ServiceClosingMidReplyFailsTheRequest) {
  Peer peer("close", "Administrator=*\n");
  EXPECT_EQ(L"Completed only 0 of 40 bytes", failureOf([&] { RunAsClient().runAsUserImpersonated(hosting.sid()); }));
  EXPECT_EQ(administratorSid().stringSid(), tokenUser());
}

TEST_F(RunAsPeerTest, GarbageAnswerFailsTheRequest) {
  Peer peer("garbage", "Administrator=*\n");
  const std::wstring failure = failureOf([&] { RunAsClient().runAsUserImpersonated(hosting.sid()); });
  EXPECT_NE(std::wstring::npos, failure.find(L"(Error code 234)")) << failure;
  EXPECT_EQ(administratorSid().stringSid(), tokenUser());
}

TEST_F(RunAsPeerTest, HangingServiceHoldsTheRequestUntilItEnds) {
  const std::wstring hangName = L"runas-peer-hang-" + std::to_wstring(GetCurrentProcessId());
  HANDLE hanging = CreateEventW(nullptr, TRUE, FALSE, hangName.c_str());
  Peer peer("hang", "Administrator=*\n", "hangEvent=" + std::string(hangName.begin(), hangName.end()) + "\n");
  // The request waits for an answer as long as the service keeps the connection; when the service
  // dies, the request fails instead of counting as answered.
  std::thread stopper([&] {
    if (WaitForSingleObject(hanging, 30000) == WAIT_OBJECT_0) peer.stop();
  });
  const std::wstring failure = failureOf([&] { RunAsClient().runAsUserImpersonated(hosting.sid()); });
  stopper.join();
  EXPECT_EQ(L"Completed only 0 of 4 bytes", failure);
  EXPECT_EQ(administratorSid().stringSid(), tokenUser());
  CloseHandle(hanging);
}

void makeFolder(const wchar_t* path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  ASSERT_TRUE(CreateDirectoryW(path, &sa)) << GetLastError();
  LocalFree(sd);
}

TEST_F(RunAsPeerTest, KindSevenTellsWhereEachAceComesFrom) {
  Peer peer("serve", "Administrator=*\n");
  makeFolder(L"C:\\k7", L"D:P(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)");
  makeFolder(L"C:\\k7\\site", L"D:(A;OICI;FR;;;WD)");
  makeFolder(L"C:\\k7\\site\\logs", L"D:(A;;FW;;;AU)");
  using Pairs = std::vector<std::pair<std::int32_t, std::wstring>>;
  EXPECT_EQ((Pairs{{0, L""}, {1, L"C:\\k7\\site\\"}, {2, L"C:\\k7\\"}, {2, L"C:\\k7\\"}}),
            InheritanceQuery(L"C:\\k7\\site\\logs").query());
  // A protected DACL has nothing inherited; the query of a missing path fails with the reason.
  EXPECT_EQ((Pairs{{0, L""}, {0, L""}}), InheritanceQuery(L"C:\\k7").query());
  EXPECT_EQ(L"Unable to get the security of C:\\k7\\none (error 2)",
            failureOf([&] { InheritanceQuery(L"C:\\k7\\none").query(); }));
  EXPECT_EQ((std::vector<std::wstring>{L"kind=7 path=C:\\k7\\site\\logs", L"kind=7 path=C:\\k7",
                                       L"kind=7 path=C:\\k7\\none"}),
            peer.journal());
}

// The service reads the DACL as the account of its client's process.
TEST(RunAsPeerKindSeven, ReadsTheDaclAsTheCaller) {
  if (!dwtest::inChild()) {
    runaspeertest::addUser(L"k7user");
    makeFolder(L"C:\\k7closed", L"D:P(A;OICI;FA;;;BA)");
    Peer peer("serve", "Administrator=*\n");
    const std::wstring sid = VAccount(nullptr, L"k7user").stringSid();
    EXPECT_EQ(0, dwtest::runThisTestInChild({{"WINSIM_ACCOUNT", std::string(sid.begin(), sid.end())}}));
    return;
  }
  EXPECT_EQ(L"Unable to get the security of C:\\k7closed (error 5)",
            failureOf([&] { InheritanceQuery(L"C:\\k7closed").query(); }));
  runasconnection::dropConnection();
}

} // namespace
