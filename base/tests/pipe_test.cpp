// The Con::Pipe family: the connect rule, exact transfers and the end of the pipe, overlapped
// operations (pending, aborted, cancelled with the thread), server-end clones and pipe pairs.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/ipc/pipe.h"
#include "base/ipc/pipeconnecttries.h"
#include "base/ipc/pipepair.h"
#include "base/runtime/panelconfig.h"
#include "base/runtime/threadcancelation.h"
#include "base/runtime/vexception.h"
#include "base/runtime/vthread.h"

namespace {

// Runs the Con::Pipe classes against real named pipes, with both ends usually in the test's own
// thread and connected through ServicePair. Names contain the process id, so parallel runs do not
// meet. Message mode makes each write a unit, and the tests of short, oversized and late messages
// rest on that. Tests about the connect rule change the PipeConnectTryCount registry value and
// hold a NoTryCount object, which clears it before and after.
std::wstring pipeName(const wchar_t* base) {
  return std::wstring(L"\\\\.\\pipe\\base-pipe-test-") + base + L"-" + std::to_wstring(GetCurrentProcessId());
}

constexpr DWORD kServiceAccess = GENERIC_READ | GENERIC_WRITE | FILE_WRITE_DATA | FILE_READ_DATA;
constexpr DWORD kMessagePipe = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE;

// Takes a raw type and size so that a test can also store a value that is not a REG_DWORD.
void setTryCount(DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, panelConfigKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"PipeConnectTryCount", 0, type, static_cast<const BYTE*>(data), size));
  RegCloseKey(key);
}

void setTryCount(DWORD count) {
  setTryCount(REG_DWORD, &count, sizeof count);
}

void removeTryCount() {
  HKEY key = nullptr;
  // Without the key there is no value to remove, so this is not a failure.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, panelConfigKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, L"PipeConnectTryCount");
  RegCloseKey(key);
}

// Under Wine the registry outlives the test process: every case starts and ends without the value.
struct NoTryCount {
  NoTryCount() { removeTryCount(); }
  ~NoTryCount() { removeTryCount(); }
};

// A server end (message pipe, one instance) and a connected overlapped client end in message mode.
struct ServicePair {
  std::unique_ptr<Con::ServerPipe> server;
  std::unique_ptr<Con::ClientOverlappedPipe> client;

  // The order lets one thread do it all: the pipe must exist before the client can open it, and
  // the client is already there when the server end connects, so that call need not wait for
  // anyone.
  explicit ServicePair(const wchar_t* base) {
    std::wstring name = pipeName(base);
    server = std::make_unique<Con::ServerPipe>(
        Con::ServerPipe::create(name.c_str(), PIPE_ACCESS_DUPLEX, kMessagePipe, 1, 4096, 4096, 0, nullptr));
    client = std::make_unique<Con::ClientOverlappedPipe>(
        Con::ClientOverlappedPipe::create(name.c_str(), kServiceAccess, PIPE_READMODE_MESSAGE, 1));
    server->connect();
  }
};

// The marker returned when nothing is raised matches no expected message, so a missing failure
// shows in the comparison.
template <class F>
std::wstring failureText(F body) {
  try {
    body();
  } catch (const vexception& e) {
    return e.messageText();
  }
  return L"(nothing raised)";
}

TEST(ConPipe, AMissingPipeFailsAtOnceWithTheSystemsCode) {
  NoTryCount clean;
  std::wstring name = pipeName(L"missing");
  DWORD started = GetTickCount();
  try {
    Con::ClientPipe::create(name.c_str(), GENERIC_READ | GENERIC_WRITE, PIPE_READMODE_MESSAGE, 5);
    FAIL() << "no failure";
  } catch (const VFileNotFoundException& e) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), e.code());
    std::wstring tail = L" at Unable to connect to pipe " + name;
    // The system's wording comes first, so only the end of the message is compared.
    EXPECT_EQ(tail, e.messageText().substr(e.messageText().size() - tail.size()));
    ASSERT_EQ(1u, e.locations().size());
    EXPECT_EQ("Con::ClientPipe::create", e.locations()[0].function);
    EXPECT_EQ(L"", e.locations()[0].context);
  }
  // Although five tries are allowed, a missing pipe is not waited for. The unsigned difference
  // stays right when the tick counter wraps.
  EXPECT_LT(GetTickCount() - started, 500u);
}

// The configured count (3) wins over the caller's default (5); each busy attempt waits up to a
// second for a free instance and then pauses 50 ms.
TEST(ConPipe, ABusyPipeIsTriedAsOftenAsConfigured) {
  NoTryCount clean;
  setTryCount(3);
  std::wstring name = pipeName(L"busy");
  Con::ServerPipe server(
      Con::ServerPipe::create(name.c_str(), PIPE_ACCESS_DUPLEX, kMessagePipe, 1, 4096, 4096, 0, nullptr));
  // Takes the only instance, so every further attempt finds the pipe busy.
  Con::ClientPipe holder(Con::ClientPipe::create(name.c_str(), kServiceAccess, PIPE_READMODE_MESSAGE, 1));
  DWORD started = GetTickCount();
  std::wstring text =
      failureText([&] { Con::ClientOverlappedPipe::create(name.c_str(), kServiceAccess, PIPE_READMODE_MESSAGE, 5); });
  DWORD spent = GetTickCount() - started;
  EXPECT_EQ(L"Unable to connect to pipe " + name, text);
  // Three attempts of about 1000 + 50 ms take some 3150 ms, while the caller's five would take
  // about 5250 ms and break the upper limit.
  EXPECT_GE(spent, 3000u);
  EXPECT_LT(spent, 4500u);
}

TEST(ConPipe, ABusyPipeThatFreesAnInstanceIsConnectedOnTheNextAttempt) {
  NoTryCount clean;
  std::wstring name = pipeName(L"frees");
  Con::ServerPipe server(
      Con::ServerPipe::create(name.c_str(), PIPE_ACCESS_DUPLEX, kMessagePipe, 1, 4096, 4096, 0, nullptr));
  auto holder = std::make_unique<Con::ClientPipe>(
      Con::ClientPipe::create(name.c_str(), kServiceAccess, PIPE_READMODE_MESSAGE, 1));
  std::thread freeing([&] {
    // Gives the main thread time to find the pipe busy and begin waiting.
    Sleep(200);
    holder.reset();
    // A closed client does not free the instance by itself: the server must disconnect it and then
    // listen again before anyone else can connect.
    DisconnectNamedPipe(server.handle());
    ConnectNamedPipe(server.handle(), nullptr);
  });
  // Two tries are enough: the first finds the pipe busy and waits, the second takes the freed
  // instance.
  HANDLE handle = Con::ClientPipe::create(name.c_str(), kServiceAccess, PIPE_READMODE_MESSAGE, 2);
  Con::ClientPipe client(handle);
  // Joined before the server end is used, so that its ConnectNamedPipe call has finished.
  freeing.join();
  EXPECT_TRUE(client.holdsHandle());
  EXPECT_EQ(3u, client.write("abc", 3, true));
  char buffer[4];
  EXPECT_EQ(3u, server.read(buffer, sizeof buffer, false));
}

TEST(ConPipe, TryCountFallsBackToTheDefaultAndIsReadAgainEverySixteenthCall) {
  NoTryCount clean;
  // The numbering below needs this to be a call that reads the registry. The next reads then fall
  // on calls 17 and 33, and the calls between them answer from the cache.
  EXPECT_EQ(5, getPipeConnectTryCount(5));
  setTryCount(3);
  // The first call read nothing; calls 2 to 16 read no more.
  for (int call = 2; call <= 16; ++call) EXPECT_EQ(5, getPipeConnectTryCount(5)) << call;
  // Call 17 reads the registry and picks up the 3 stored since call 1.
  EXPECT_EQ(3, getPipeConnectTryCount(5));
  setTryCount(0);
  for (int call = 18; call <= 32; ++call) EXPECT_EQ(3, getPipeConnectTryCount(5)) << call;
  // 0 is stored in the cache: the caller's default again.
  EXPECT_EQ(5, getPipeConnectTryCount(5));
}

TEST(ConPipe, AValueOfAnotherTypeSwitchesTheReadingOff) {
  NoTryCount clean;
  const BYTE bytes[4] = {3, 0, 0, 0};
  // As a little-endian number these bytes would be 3, so only the type can be the reason for
  // refusing the value.
  setTryCount(REG_BINARY, bytes, sizeof bytes);
  EXPECT_EQ(4, getPipeConnectTryCount(4));
  setTryCount(3);
  // Forty calls go past the 17th and the 33rd, where a read would fall due, and the valid 3 stored
  // meanwhile is still not seen.
  for (int call = 2; call <= 40; ++call) EXPECT_EQ(4, getPipeConnectTryCount(4)) << call;
}

TEST(ConPipe, NoTriesFailsWithoutAnAttempt) {
  NoTryCount clean;
  std::wstring name = pipeName(L"none");
  // With no attempt made there is no system error, so the message is the bare text without a code
  // in front.
  EXPECT_EQ(L"Unable to connect to pipe " + name,
            failureText([&] { Con::ClientPipe::create(name.c_str(), kServiceAccess, 0, 0); }));
}

TEST(ConPipe, ExactTransfersThatCompleteShortRaiseAndTheEndOfThePipeGivesZero) {
  ServicePair pair(L"exact");
  char buffer[8] = {};
  // Blocking end: a short message.
  ASSERT_EQ(2u, pair.client->write("ab", 2, true));
  // The third argument asks for an exact transfer, so a message of 2 bytes for 4 raises; with
  // false, as below, the same shortfall simply returns 2.
  EXPECT_EQ(L"Completed only 2 of 4 bytes", failureText([&] { pair.server->read(buffer, 4, true); }));
  ASSERT_EQ(2u, pair.client->write("cd", 2, true));
  EXPECT_EQ(2u, pair.server->read(buffer, 4, false));
  // Overlapped end: finished at once, and finished while pending.
  pair.server->write("ef", 2, true);
  EXPECT_EQ(L"Completed only 2 of 4 bytes", failureText([&] { pair.client->read(buffer, 4, true); }));
  // 0 means here that the read is pending, not that it met the end of the pipe; idle() tells the
  // two apart.
  EXPECT_EQ(0u, pair.client->beginRead(buffer, 4, true));
  EXPECT_FALSE(pair.client->idle());
  pair.server->write("gh", 2, true);
  EXPECT_EQ(L"Completed only 2 of 4 bytes", failureText([&] { pair.client->complete(nullptr, INFINITE, true); }));
  // A completion that raises still ends the operation, so the pipe can take the next one.
  EXPECT_TRUE(pair.client->idle());

  // The server end goes: a pending exact read meets the end of the pipe inside the completion.
  EXPECT_EQ(0u, pair.client->beginRead(buffer, 4, true));
  pair.server->close(true);
  EXPECT_EQ(L"Completed only 0 of 4 bytes", failureText([&] { pair.client->complete(nullptr, INFINITE, true); }));
  EXPECT_TRUE(pair.client->eof());
  // Once the end of the pipe has been recorded, exact transfers return 0 instead of raising.
  EXPECT_EQ(0u, pair.client->read(buffer, 4, true));
  EXPECT_EQ(0u, pair.client->write("x", 1, true));
}

TEST(ConPipe, AReadAfterTheOtherEndClosedReturnsZeroFromThenOn) {
  ServicePair pair(L"closed");
  pair.client->close(false);
  // Closing an end marks that end itself as finished, besides giving up its handle.
  EXPECT_TRUE(pair.client->eof());
  EXPECT_FALSE(pair.client->holdsHandle());
  char buffer[4];
  // The end is met when this read starts, so it gives 0; the same end met by a pending exact read
  // raises "0 of 4 bytes".
  EXPECT_EQ(0u, pair.server->read(buffer, 4, true));
  EXPECT_TRUE(pair.server->eof());
  EXPECT_EQ(0u, pair.server->write("x", 1, true));
  EXPECT_EQ(0u, pair.server->read(buffer, 4, false));
}

TEST(ConPipe, OneOverlappedOperationAtATime) {
  ServicePair pair(L"pending");
  char buffer[8];
  // With nothing pending there is nothing to complete, and that is an error, not a result of 0.
  EXPECT_EQ(L"Previous request has completed!", failureText([&] { pair.client->complete(nullptr, 0, false); }));
  EXPECT_EQ(0u, pair.client->beginRead(buffer, sizeof buffer, false));
  EXPECT_EQ(L"Previous request has not completed!",
            failureText([&] { pair.client->beginRead(buffer, sizeof buffer, false); }));
  EXPECT_EQ(L"Previous request has not completed!",
            failureText([&] { pair.client->beginWrite(buffer, sizeof buffer, false); }));
  pair.server->write("1234", 4, true);
  // The refused calls left the first read untouched: it still receives the message.
  EXPECT_EQ(4u, pair.client->complete(nullptr, INFINITE, false));
}

TEST(ConPipe, ALongerMessageRaisesMoreDataAndThePipeGoesOn) {
  ServicePair pair(L"moredata");
  char buffer[16];
  pair.server->write("123456", 6, true);
  // Lets the message arrive first, so that the read finishes at once and the failure comes from
  // beginRead, as checked below.
  Sleep(50);
  try {
    pair.client->read(buffer, 4, true);
    FAIL() << "no failure";
  } catch (const vosexception& e) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), e.code());
    EXPECT_NE(std::wstring::npos, e.messageText().find(L" at Unable to read from pipe"));
    EXPECT_EQ("Con::OverlappedPipe::beginRead", e.locations()[0].function);
  }
  // The first 4 bytes went to the failed read; the other 2 stay in the pipe and must be read
  // before the next message.
  EXPECT_EQ(2u, pair.client->read(buffer, sizeof buffer, false));
  // The same case again, but pending: the message comes later, so the failure is raised by
  // complete().
  EXPECT_EQ(0u, pair.client->beginRead(buffer, 4, true));
  pair.server->write("abcdef", 6, true);
  try {
    pair.client->complete(nullptr, INFINITE, true);
    FAIL() << "no failure";
  } catch (const vosexception& e) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), e.code());
    EXPECT_NE(std::wstring::npos, e.messageText().find(L" at Unable to complete pipe operation"));
  }
  EXPECT_TRUE(pair.client->idle());
  EXPECT_EQ(2u, pair.client->read(buffer, sizeof buffer, false));
  EXPECT_EQ("ef", std::string(buffer, 2));
}

// An operation given up on (abort event, time limit) is cancelled: it takes no later message
// into the buffer it was given, which its owner has released meanwhile.
TEST(ConPipe, AnAbandonedOperationIsCancelledBeforeItsBufferGoes) {
  ServicePair pair(L"abandon");
  // Created signalled, so the first round gives up at once; the second round passes no event and
  // runs into the 30 ms limit.
  HANDLE abort = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  for (HANDLE abortEvent : {abort, static_cast<HANDLE>(nullptr)}) {
    auto released = std::make_unique<char[]>(16);
    EXPECT_EQ(0u, pair.client->beginRead(released.get(), 16, false));
    EXPECT_EQ(0u, pair.client->complete(abortEvent, 30, false));
    EXPECT_TRUE(pair.client->idle());
    released.reset();
    // If the read were still pending, this message would go into the freed buffer and the next
    // read would not get it.
    pair.server->write("after", 5, true);
    char buffer[16] = {};
    // The message may be there already (finished at once) or arrive while the read waits.
    DWORD got = pair.client->beginRead(buffer, sizeof buffer, false);
    // complete() raises when nothing is pending, so it is called only if the read did not finish
    // at once.
    if (!pair.client->idle()) got = pair.client->complete(nullptr, 5000, false);
    ASSERT_EQ(5u, got);
    EXPECT_EQ("after", std::string(buffer, 5));
  }
  CloseHandle(abort);
}

class LambdaThread : public VThread {
public:
  explicit LambdaThread(std::function<DWORD()> body) : m_body(std::move(body)) {}
  DWORD execute() override { return m_body(); }

private:
  std::function<DWORD()> m_body;
};

// Runs on the thread the APC is queued to, and only while that thread is in an alertable wait, so
// the event proves that the wait was reached.
void NTAPI signalEvent(ULONG_PTR event) {
  SetEvent(reinterpret_cast<HANDLE>(event));
}

// A thread cancelled inside the wait of an overlapped read unwinds with its stack buffer: the read
// is cancelled on the way, and the next message reaches the next reader whole.
TEST(ConPipe, AThreadCancelledWhileReadingLeavesNoOperationBehind) {
  // Cancellation is switched on for this test only; the last line switches it off again.
  ThreadCancelation::enable(true);
  ServicePair pair(L"cancelled");
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LambdaThread reader([&]() -> DWORD {
    char stackBuffer[16];
    SetEvent(started);
    pair.client->read(stackBuffer, sizeof stackBuffer, false);
    // Reached only if the read returns normally, so an exit code of 7 would mean that the thread
    // was not cancelled.
    return 7;
  });
  reader.start();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 10000));
  // Once an APC runs there, the reader is in its alertable wait.
  HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(0u, QueueUserAPC(signalEvent, reader.handle(), reinterpret_cast<ULONG_PTR>(inside)));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inside, 10000));
  EXPECT_TRUE(ThreadCancelation::cancelThread(reader.threadId()));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reader.handle(), 10000));
  // Starts as 1 so that a failed query cannot pass for the expected 0.
  DWORD code = 1;
  GetExitCodeThread(reader.handle(), &code);
  EXPECT_EQ(0u, code);
  EXPECT_TRUE(pair.client->idle());
  // Sent after the reader's stack is gone; a read left behind would take the message and write to
  // that memory.
  pair.server->write("whole", 5, true);
  char buffer[16] = {};
  // The message may be there already (finished at once) or arrive while the read waits.
  DWORD got = pair.client->beginRead(buffer, sizeof buffer, false);
  if (!pair.client->idle()) got = pair.client->complete(nullptr, 5000, false);
  ASSERT_EQ(5u, got);
  EXPECT_EQ("whole", std::string(buffer, 5));
  CloseHandle(inside);
  CloseHandle(started);
  ThreadCancelation::enable(false);
}

TEST(ConPipe, AClonedServerEndNeverDisconnectsTheClient) {
  ServicePair pair(L"clone");
  std::unique_ptr<Con::Pipe> copy(pair.server->clone());
  EXPECT_TRUE(copy->holdsHandle());
  EXPECT_NE(pair.server->handle(), copy->handle());
  copy->close(false);
  copy.reset(pair.server->clone());
  // The first copy was closed explicitly and this one is only destroyed; neither may break the
  // connection.
  copy.reset();
  EXPECT_EQ(3u, pair.client->write("abc", 3, true));
  char buffer[4];
  EXPECT_EQ(3u, pair.server->read(buffer, 3, true));
}

// Counts destructions through a pointer to the test's variable, which therefore has to outlive the
// object. It holds no real handle.
struct CountedPipe : Con::Pipe {
  explicit CountedPipe(int* deleted) : Con::Pipe(INVALID_HANDLE_VALUE), deleted(deleted) {}
  ~CountedPipe() override { ++*deleted; }
  int* deleted;
};

TEST(ConPipe, PipePairsCarryWhatTheWriterWroteAndHaveNamesOfTheirOwn) {
  for (bool overlapped : {false, true}) {
    int deleted = 0;
    Con::Pipe* server = new CountedPipe(&deleted);
    Con::Pipe* client = new CountedPipe(&deleted);
    // The call deletes the pipes passed in and puts new ones in their place, so they must be
    // created with new, and the count must reach 2.
    Con::createPipePair(&server, &client, false, overlapped);
    EXPECT_EQ(2, deleted);
    Con::Pipe* otherServer = nullptr;
    Con::Pipe* otherClient = nullptr;
    // Made while the first pair is still open, so two pairs sharing a name would collide here.
    Con::createPipePair(&otherServer, &otherClient, false, overlapped);
    std::string written(3000, '\0');
    // The low byte of i * 7 repeats only every 256 positions (37 * 7 = 259 gives 3), so most lost
    // or shifted pieces change the text.
    for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<char>(i * 7);
    // With the system's default buffer a write may wait for the reader: it writes on a thread.
    std::thread writer([&] {
      EXPECT_EQ(3000u, client->write(written.data(), 3000, true));
      // Closes the writing end; readAll() needs that end of the pipe in order to return.
      delete client;
    });
    std::string read;
    server->readAll(read);
    // The thread uses client and written by reference, so it must finish before they go out of
    // scope.
    writer.join();
    EXPECT_EQ(written, read) << overlapped;
    delete server;
    delete otherServer;
    delete otherClient;
  }
}

} // namespace
