// The run-as client against scripted services: the requests it sends, the replies it accepts, and
// what a broken, cut or garbled reply does to the request and to the next one.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/runtime/vexception.h"
#include "base/security/vaccount.h"
#include "base/ipc/pipe.h"
#include "dirwarden/app/inheritancequery.h"
#include "dirwarden/app/runasclient.h"
#include "dirwarden/app/runasconnection.h"
#include "dirwarden/tests/scriptedrunas.h"

#include <memory>
#include <string>

namespace {

using namespace runastest;
using runasprotocol::numberItem;
using runasprotocol::textItem;

std::wstring uniquePipeName() {
  static int counter = 0;
  return L"\\\\.\\pipe\\dirwarden-runas-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter);
}

// The scripted service cannot switch identities, so the kind-1 requests ask for the account the
// thread already runs as.
VAccount ownAccount() {
  TokenAccount account;
  account.setTokenUser(GetCurrentProcess());
  return account;
}

Messages kindOne(DWORD mode, const VAccount& account) {
  return runasprotocol::runAsRequest(mode, account.sid(), GetCurrentProcessId(), GetCurrentThreadId());
}

constexpr int kindOneMessages = 6;

// Runs fn and answers the message of the vexception it raised ("" when it raised none).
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

class RunAsClientTest : public ::testing::Test {
protected:
  void SetUp() override { runasconnection::usePipeName(uniquePipeName()); }
  void TearDown() override { runasconnection::dropConnection(); }
  const std::wstring& pipe() { return runasconnection::pipeName(); }
};

TEST_F(RunAsClientTest, KindOneSendsItsFieldsAsMessagesAndKeepsTheConnection) {
  const VAccount me = ownAccount();
  // Status 0 and 2 end after their byte count whatever it says; status 1 carries a text that is
  // read and dropped. All three on one connection: each reply was read exactly to its end.
  ScriptedService service(pipe(), {{
                                      {kindOneMessages, {Message("\0\0\0\0", 4), Message("\x63\0\0\0", 4)}},
                                      {kindOneMessages, textItem(2, L"")},
                                      {kindOneMessages, textItem(1, L"switched")},
                                  }});
  RunAsClient client;
  client.runAsUserImpersonated(me.sid());
  client.runAsUser(me.sid());
  RunAsUserClient().runAsUserImpersonated(me.sid());
  ASSERT_TRUE(service.finished());
  ASSERT_EQ(1u, service.received().size());
  EXPECT_EQ(kindOne(5, me) + kindOne(4, me) + kindOne(5, me), service.received()[0]);
}

TEST_F(RunAsClientTest, FailureStatusRaisesTheServiceTextUnchanged) {
  const VAccount me = ownAccount();
  ScriptedService service(pipe(), {{
                                      {kindOneMessages, textItem(-1, L"100% denied: %s %d")},
                                      {kindOneMessages, textItem(0, L"")},
                                  }});
  EXPECT_EQ(L"100% denied: %s %d", failureOf([&] { RunAsClient().runAsUserImpersonated(me.sid()); }));
  // The failed reply was whole: the connection goes on.
  RunAsClient().runAsUserImpersonated(me.sid());
  ASSERT_TRUE(service.finished());
  EXPECT_EQ(1u, service.received().size());
}

TEST_F(RunAsClientTest, AnAnswerWithoutTheSwitchFailsTheRequest) {
  // The service says yes but the thread still runs as itself: the caller must not go on as if it
  // were the other account.
  ScriptedService service(pipe(), {{{kindOneMessages, textItem(0, L"")}}});
  const VAccount guests = guestsSid();
  const std::wstring failure = failureOf([&] { RunAsClient().runAsUserImpersonated(guests.sid()); });
  EXPECT_NE(std::wstring::npos, failure.find(L"did not switch the thread")) << failure;
  ASSERT_TRUE(service.finished());
}

TEST_F(RunAsClientTest, ReplyCutShortFailsAndTheNextRequestUsesANewConnection) {
  const VAccount me = ownAccount();
  struct Case {
    Messages reply;
    std::wstring failure;
  } cases[] = {
      {{}, L"Completed only 0 of 4 bytes"},
      {{Message("\0\0\0\0", 4)}, L"Completed only 0 of 4 bytes"},
      {{Message("\xFF\xFF\xFF\xFF", 4), Message("\x28\0\0\0", 4)}, L"Completed only 0 of 40 bytes"},
  };
  for (const Case& c : cases) {
    runasconnection::usePipeName(uniquePipeName());
    ScriptedService service(pipe(), {{{kindOneMessages, c.reply, true}}, {{kindOneMessages, textItem(0, L"")}}});
    EXPECT_EQ(c.failure, failureOf([&] { RunAsClient().runAsUserImpersonated(me.sid()); }));
    RunAsClient().runAsUserImpersonated(me.sid());
    ASSERT_TRUE(service.finished());
    ASSERT_EQ(2u, service.received().size());
    EXPECT_EQ(kindOne(5, me), service.received()[1]);
  }
}

TEST_F(RunAsClientTest, GarbledReplyFailsAndIsNotReadByTheNextRequest) {
  const VAccount me = ownAccount();
  // One message where the status should be: the read of 4 bytes meets a longer message.
  ScriptedService service(
      pipe(), {{{kindOneMessages, {Message("0123456789abcdef", 16)}}}, {{kindOneMessages, textItem(0, L"")}}});
  const std::wstring failure = failureOf([&] { RunAsClient().runAsUserImpersonated(me.sid()); });
  EXPECT_NE(std::wstring::npos, failure.find(L"(Error code 234)")) << failure;
  EXPECT_EQ(L"", failureOf([&] { RunAsClient().runAsUserImpersonated(me.sid()); }));
  ASSERT_TRUE(service.finished());
  EXPECT_EQ(2u, service.received().size());
}

TEST_F(RunAsClientTest, ImpossibleByteCountIsAnInvalidAnswer) {
  const VAccount me = ownAccount();
  ScriptedService service(pipe(), {{{kindOneMessages, {Message("\1\0\0\0", 4), Message("\xFF\xFF\xFF\x7F", 4)}}}});
  const std::wstring failure = failureOf([&] { RunAsClient().runAsUserImpersonated(me.sid()); });
  EXPECT_EQ(0u, failure.find(L"Invalid answer from server: (")) << failure;
  ASSERT_TRUE(service.finished());
}

TEST_F(RunAsClientTest, AConnectionTheServiceClosedIsReplacedAndTheWholeRequestSentAgain) {
  const VAccount me = ownAccount();
  ScriptedService service(pipe(), {{{kindOneMessages, textItem(0, L""), true}}, {{kindOneMessages, textItem(0, L"")}}});
  EXPECT_EQ(L"", failureOf([&] { RunAsClient().runAsUserImpersonated(me.sid()); }));
  ASSERT_TRUE(service.closedOne());
  // The service closed the first connection after its answer; the client still holds it.
  EXPECT_EQ(L"", failureOf([&] { RunAsClient().runAsUser(me.sid()); }));
  ASSERT_TRUE(service.finished());
  ASSERT_EQ(2u, service.received().size());
  EXPECT_EQ(kindOne(4, me), service.received()[1]);
}

TEST_F(RunAsClientTest, NoServiceFailsTheConnect) {
  const std::wstring failure = failureOf([&] { RunAsClient().runAsUserImpersonated(ownAccount().sid()); });
  EXPECT_NE(std::wstring::npos, failure.find(L"(Error code 2) at Unable to connect to pipe " + pipe())) << failure;
}

TEST_F(RunAsClientTest, KindSevenPairsInOrder) {
  ScriptedService service(pipe(), {{
                                      {3, numberItem(2) + numberItem(17) + textItem(1, L"C:\\a") + numberItem(-3) +
                                              textItem(1, L"") + textItem(1, L"final")},
                                      {2, numberItem(0) + textItem(1, L"nothing")},
                                  }});
  auto pairs = InheritanceQuery(L"C:\\a\\b").query();
  std::vector<std::pair<std::int32_t, std::wstring>> expected = {{17, L"C:\\a"}, {-3, L""}};
  EXPECT_EQ(expected, pairs);
  // A path of no characters is its length alone.
  EXPECT_TRUE(InheritanceQuery(L"").query().empty());
  ASSERT_TRUE(service.finished());
  EXPECT_EQ(runasprotocol::inheritanceRequest(L"C:\\a\\b") + runasprotocol::inheritanceRequest(L""),
            service.received()[0]);
}

TEST_F(RunAsClientTest, KindSevenBadNumberItems) {
  struct Case {
    Messages reply;
    std::wstring failure;
  } cases[] = {
      {textItem(1, L"x"), L"Invalid answer from server: (x)"},
      {textItem(0, L""), L"Invalid answer from server: ()"},
      {textItem(1, L"abc"), L"Invalid answer from server: (abc)"},
      {numberItem(1) + textItem(-1, L"no source"), L"no source"},
  };
  for (const Case& c : cases) {
    runasconnection::usePipeName(uniquePipeName());
    ScriptedService service(pipe(), {{{3, c.reply}}});
    EXPECT_EQ(c.failure, failureOf([&] { InheritanceQuery(L"C:\\x").query(); }));
    ASSERT_TRUE(service.finished());
  }
}

TEST_F(RunAsClientTest, AfterAFailedKindSevenReplyItsRestIsNotReadByTheNextRequest) {
  // The pair's number fails; the text and the final item are still in the pipe of the first
  // connection. The next request must get its own answer, not those leftovers.
  ScriptedService service(
      pipe(), {{{2, numberItem(1) + textItem(-1, L"bad pair") + textItem(1, L"left") + textItem(1, L"over")}},
               {{2, numberItem(1) + numberItem(5) + textItem(1, L"fresh") + textItem(1, L"end")}}});
  EXPECT_EQ(L"bad pair", failureOf([&] { InheritanceQuery(L"C:\\x").query(); }));
  auto pairs = InheritanceQuery(L"C:\\y").query();
  ASSERT_EQ(1u, pairs.size());
  EXPECT_EQ(5, pairs[0].first);
  EXPECT_EQ(L"fresh", pairs[0].second);
  ASSERT_TRUE(service.finished());
}

TEST(RunAsClientNames, CommandNames) {
  EXPECT_EQ(L"run as user impersonated", RunAsClient().commandName(5));
  EXPECT_EQ(L"invalid command", RunAsClient().commandName(8));
  EXPECT_EQ(L"invalid command", InheritanceQuery(L"p").commandName(5));
  EXPECT_EQ(L"SUID", RunAsUserClient().commandName(0));
}

} // namespace

namespace {

// A connection that takes the first message of a request and then finds the service gone.
class CutAfterFirstWrite : public Con::Pipe {
public:
  explicit CutAfterFirstWrite(std::shared_ptr<Messages> written)
      : Con::Pipe(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_written(std::move(written)) {}
  DWORD write(const void* buffer, DWORD size, bool exact) override {
    if (!m_written->empty()) return 0;
    m_written->emplace_back(static_cast<const char*>(buffer), size);
    return size;
  }
  DWORD read(void*, DWORD, bool) override { return 0; }

private:
  std::shared_ptr<Messages> m_written;
};

TEST_F(RunAsClientTest, AConnectionLostInTheMiddleOfARequestSendsTheWholeRequestAgain) {
  const VAccount me = ownAccount();
  ScriptedService service(pipe(), {{{kindOneMessages, textItem(0, L"")}}});
  auto lost = std::make_shared<Messages>();
  runasconnection::adoptConnection(std::make_unique<CutAfterFirstWrite>(lost));
  RunAsClient().runAsUserImpersonated(me.sid());
  ASSERT_TRUE(service.finished());
  EXPECT_EQ(Messages{runasprotocol::dwordMessage(1)}, *lost);
  ASSERT_EQ(1u, service.received().size());
  // The new connection got every field from the first, not the fields after the one that was lost.
  EXPECT_EQ(kindOne(5, me), service.received()[0]);
}

} // namespace
