/*
 * Runs a pipe client against a scripted server and checks both what the caller gets back and the
 * exact bytes the server received. Each server gets a list of steps and works through them as
 * requests and connections come in, so the list also fixes how many attempts the client may make.
 * The server is built before the client, because a client told to connect at once fails when the
 * pipe doesn't exist. The tests call finish() before they read the server's failures or requests.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "base/ipc/pipechannel.h"
#include "base/tests/scriptedpipeserver.h"

namespace {

using dwtest::Bytes;
using dwtest::dwordBytes;
using dwtest::joined;
using dwtest::replyWith;
using dwtest::ScriptedPipeServer;
using dwtest::Step;
using dwtest::stringItem;

const GUID kMethod = {0xAD3EBC3C, 0xE6B9, 0x4FCF, {0xAB, 0xB9, 0xED, 0x1B, 0x3D, 0x52, 0x4F, 0x22}};
// The id as it lies in memory on a little-endian machine: the first three fields are byte-swapped
// (0xAD3EBC3C becomes 3C BC 3E AD), the last eight bytes keep their order.
const Bytes kMethodBytes = {0x3C, 0xBC, 0x3E, 0xAD, 0xB9, 0xE6, 0xCF, 0x4F,
                            0xAB, 0xB9, 0xED, 0x1B, 0x3D, 0x52, 0x4F, 0x22};

// Unique per process and test: under Wine every test process shares one pipe namespace.
std::wstring pipeName() {
  // Null outside a running test, so the name can only be built from within a test body.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("dw-channel-") + std::to_string(GetCurrentProcessId()) + "-" + test->name();
  return L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end());
}

vserializer argumentsOf(const std::wstring& text) {
  vserializer s;
  s.writeString(text);
  return s;
}

void expectClean(const ScriptedPipeServer& server) {
  for (const std::string& f : server.failures) ADD_FAILURE() << "server: " << f;
}

TEST(PipeChannel, RequestBytesAndReplies) {
  const std::wstring name = pipeName();
  ScriptedPipeServer server(name, {replyWith(stringItem(L"C:\\Tarvo")), replyWith({})});
  vpipechannel::client channel(name.c_str(), true);

  EXPECT_EQ(L"C:\\Tarvo", channel.queryString(kMethod, argumentsOf(L"PRODUCT_ROOT_D")));
  // No arguments: message 1 is 20, message 2 the DWORD 16 and the method id.
  std::unique_ptr<vserializer> empty = channel.query(kMethod, vserializer());
  EXPECT_EQ(0u, empty->length());
  server.finish();
  expectClean(server);

  ASSERT_EQ(2u, server.requests.size());
  // The first number counts all that follows it: 4 + 16 for the method id and its length, then 4 +
  // 29 for the string, 53 in all. The 29 is one type byte plus 14 characters of two bytes.
  EXPECT_EQ(
      joined(
          {dwordBytes(53), dwordBytes(16), kMethodBytes, dwordBytes(29), {2}, dwtest::utf16leBytes(L"PRODUCT_ROOT_D")}),
      server.requests[0]);
  EXPECT_EQ(joined({dwordBytes(20), dwordBytes(16), kMethodBytes}), server.requests[1]);
}

TEST(PipeChannel, ErrorReplyIsRaisedByTheReaderAndNotRetried) {
  const std::wstring name = pipeName();
  ScriptedPipeServer server(name, {replyWith(dwtest::errorItem(L"No such value")), replyWith(stringItem(L"next"))});
  vpipechannel::client channel(name.c_str(), true);
  try {
    channel.queryString(kMethod, argumentsOf(L"X"));
    ADD_FAILURE() << "nothing raised";
  } catch (const vserializer::invalidprotocol&) {
    ADD_FAILURE() << "an error reply is no protocol fault";
  } catch (const vexception& e) {
    EXPECT_EQ(L"No such value", e.messageText());
  }
  // The same channel stays usable after an error reply. Had the first query been retried, it would
  // have taken this reply and raised nothing.
  EXPECT_EQ(L"next", channel.queryString(kMethod, argumentsOf(L"Y")));
  server.finish();
  expectClean(server);
  EXPECT_EQ(2u, server.requests.size());
}

TEST(PipeChannel, BrokenPipeBetweenQueriesReconnectsOnce) {
  const std::wstring name = pipeName();
  ScriptedPipeServer server(name,
                            {replyWith(stringItem(L"one")), Step{Step::closeFirst}, replyWith(stringItem(L"two"))});
  vpipechannel::client channel(name.c_str(), true);
  EXPECT_EQ(L"one", channel.queryString(kMethod, argumentsOf(L"a")));
  // Without this wait the second query could reach the pipe before the server has closed it, and
  // the reconnect would not be tested.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server.closedEvent(), 10000));
  EXPECT_EQ(L"two", channel.queryString(kMethod, argumentsOf(L"b")));
  server.finish();
  expectClean(server);
  // The write to the broken pipe moved nothing: the service saw the second request once.
  ASSERT_EQ(2u, server.requests.size());
  EXPECT_EQ(joined({dwordBytes(27), dwordBytes(16), kMethodBytes, stringItem(L"b")}), server.requests[1]);
}

TEST(PipeChannel, ReplyCutShortRestartsTheWholeRequest) {
  const std::wstring name = pipeName();
  ScriptedPipeServer server(name, {Step{Step::closeAfterLength, stringItem(L"lost")}, replyWith(stringItem(L"kept"))});
  vpipechannel::client channel(name.c_str(), true);
  EXPECT_EQ(L"kept", channel.queryString(kMethod, argumentsOf(L"key")));
  server.finish();
  expectClean(server);
  ASSERT_EQ(2u, server.requests.size());
  // The retry sends the complete request again, not just the part after the failure, so both
  // copies must match byte for byte.
  EXPECT_EQ(server.requests[0], server.requests[1]);
}

TEST(PipeChannel, SecondShortAttemptFails) {
  const std::wstring name = pipeName();
  // Two cut replies use up both attempts; the request count below shows that there is no third.
  ScriptedPipeServer server(
      name, {Step{Step::closeAfterLength, stringItem(L"a")}, Step{Step::closeAfterLength, stringItem(L"b")}});
  vpipechannel::client channel(name.c_str(), true);
  try {
    channel.query(kMethod, argumentsOf(L"key"));
    ADD_FAILURE() << "nothing raised";
  } catch (const vexception& e) {
    // The end of the pipe meets the body read either as it starts (a short transfer) or while it
    // is pending (the pipe layer raises, and that error leaves as it is).
    ASSERT_EQ(1u, e.locations().size());
    if (e.messageText() == L"Can't connect tarvo service") {
      EXPECT_EQ("vpipechannel::client::query", e.locations()[0].function);
      EXPECT_EQ(L"", e.locations()[0].context);
    } else {
      // The 7 is the announced body: 4 bytes of length, 1 of type and 2 for the single character.
      EXPECT_EQ(L"Completed only 0 of 7 bytes", e.messageText());
    }
  }
  server.finish();
  expectClean(server);
  EXPECT_EQ(2u, server.requests.size());
}

TEST(PipeChannel, LeftoverOfAFailedExchangeNeverAnswersTheNextRequest) {
  const std::wstring name = pipeName();
  // The reply length says 8 while the body message holds 12 bytes: the read fails with bytes left
  // in the pipe, on both attempts.
  const Bytes body = joined({stringItem(L"odd"), dwordBytes(0)});
  // The string item takes 4 + 1 + 6 = 11 bytes and the DWORD 4 more, so 15 bytes arrive where 8
  // are announced. The step is listed twice because the failing query makes two attempts.
  Step longer{Step::reply, body, 8};
  ScriptedPipeServer server(name, {longer, longer, replyWith(stringItem(L"right"))});
  vpipechannel::client channel(name.c_str(), true);
  EXPECT_THROW(channel.query(kMethod, argumentsOf(L"first")), vexception);
  EXPECT_EQ(L"right", channel.queryString(kMethod, argumentsOf(L"second")));
  server.finish();
  expectClean(server);
  ASSERT_EQ(3u, server.requests.size());
  EXPECT_EQ(joined({dwordBytes(37), dwordBytes(16), kMethodBytes, stringItem(L"second")}), server.requests[2]);
}

TEST(PipeChannel, ConcurrentQueriesDoNotInterleave) {
  const std::wstring name = pipeName();
  // One echo for each query: two threads with 20 queries each.
  std::vector<Step> steps(40, Step{Step::echo});
  ScriptedPipeServer server(name, steps);
  vpipechannel::client channel(name.c_str(), true);
  auto worker = [&](std::wstring text, int* wrong) {
    for (int i = 0; i < 20; ++i)
      if (channel.queryString(kMethod, argumentsOf(text)) != text) ++*wrong;
  };
  int wrongA = 0, wrongB = 0;
  // Texts that differ in both letter and length make a swapped or mixed reply show up as a
  // mismatch. Each thread has its own counter, read only after the joins, so no lock is needed.
  std::thread a(worker, std::wstring(300, L'a'), &wrongA);
  std::thread b(worker, std::wstring(200, L'b'), &wrongB);
  a.join();
  b.join();
  server.finish();
  expectClean(server);
  EXPECT_EQ(0, wrongA);
  EXPECT_EQ(0, wrongB);
}

TEST(PipeChannel, ConnectFailsAtOnceWhenNoPipeExists) {
  const std::wstring name = pipeName();
  // With false the constructor leaves the pipe alone and can't fail for lack of one; the error
  // comes with the first query instead.
  vpipechannel::client idle(name.c_str(), false); // nothing is opened
  try {
    vpipechannel::client channel(name.c_str(), true);
    ADD_FAILURE() << "nothing raised";
  } catch (const vosexception& e) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), e.code());
  }
  // A query without a pipe tries to connect, and fails the same way.
  EXPECT_THROW(idle.query(kMethod, vserializer()), vosexception);
}

} // namespace
