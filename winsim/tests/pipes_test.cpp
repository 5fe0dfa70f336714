// Named pipes and handle I/O: instances, modes, overlapped transfers, cancellation, the codes of
// each end-of-pipe state, flushing and the client's identity.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Pipes of concurrently running tests must not meet (under Wine they share a namespace).
std::wstring pipeName(const wchar_t* base) {
  // For the base "flush" in process 42 this gives \\.\pipe\winsim-test-flush-42. Tests within one
  // process are kept apart by their base alone, so each needs its own.
  return std::wstring(L"\\\\.\\pipe\\winsim-test-") + base + L"-" + std::to_wstring(GetCurrentProcessId());
}

// With the default of one instance, a second client of the same name meets ERROR_PIPE_BUSY. Tests
// that count instances pass their own limit.
HANDLE makeServer(const std::wstring& name, DWORD openMode = PIPE_ACCESS_DUPLEX,
                  DWORD pipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, DWORD instances = 1) {
  return CreateNamedPipeW(name.c_str(), openMode, pipeMode, instances, 4096, 4096, 0, nullptr);
}

// OPEN_EXISTING never makes a pipe, so a failure here tells about the server's state. The new
// handle reads in byte mode whatever the server chose, and tests that need message reads switch it
// themselves.
HANDLE openClient(const std::wstring& name, DWORD access = GENERIC_READ | GENERIC_WRITE, DWORD flags = 0) {
  return CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

// On a message pipe each call makes one message. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void writeText(HANDLE pipe, const std::string& text) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  ASSERT_EQ(text.size(), written);
}

// Owns both ends and closes whatever is still set, also when an ASSERT leaves the test early. A
// test that closes an end itself must put INVALID_HANDLE_VALUE back, or the destructor closes that
// handle a second time.
struct Connected {
  HANDLE server = INVALID_HANDLE_VALUE;
  HANDLE client = INVALID_HANDLE_VALUE;
  ~Connected() {
    if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  }
};

// A message pipe whose client came before the server's ConnectNamedPipe.
void connectPair(Connected& pair, const wchar_t* base, DWORD serverFlags = 0, DWORD clientFlags = 0,
                 DWORD pipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE) {
  // The handles go straight into the caller's pair, so the server is still closed if opening the
  // client fails and the ASSERT returns from here.
  std::wstring name = pipeName(base);
  pair.server = makeServer(name, PIPE_ACCESS_DUPLEX | serverFlags, pipeMode);
  ASSERT_NE(INVALID_HANDLE_VALUE, pair.server) << GetLastError();
  pair.client = openClient(name, GENERIC_READ | GENERIC_WRITE, clientFlags);
  ASSERT_NE(INVALID_HANDLE_VALUE, pair.client) << GetLastError();
  // FALSE with ERROR_PIPE_CONNECTED is the good outcome: the client was there first. Nothing is
  // left pending, so the local OVERLAPPED and its event can go away at once.
  if (serverFlags & FILE_FLAG_OVERLAPPED) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(ConnectNamedPipe(pair.server, &ov));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_CONNECTED), GetLastError());
    CloseHandle(ov.hEvent);
  } else {
    EXPECT_FALSE(ConnectNamedPipe(pair.server, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_CONNECTED), GetLastError());
  }
}

TEST(Pipes, MessageModeKeepsWritesApartAndAnswersMoreDataToAShortRead) {
  Connected pair;
  connectPair(pair, L"message");
  // Without this the client would read in byte mode, and one read could run from "hello" on into
  // "world!".
  DWORD mode = PIPE_READMODE_MESSAGE;
  ASSERT_TRUE(SetNamedPipeHandleState(pair.client, &mode, nullptr, nullptr));
  writeText(pair.server, "hello");
  writeText(pair.server, "world!");
  char buffer[16] = {};
  DWORD read = 0;
  // Three of the five bytes fit. The call returns FALSE, yet the bytes and the count are valid,
  // and "lo" stays in the pipe as the rest of the message.
  EXPECT_FALSE(ReadFile(pair.client, buffer, 3, &read, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), GetLastError());
  EXPECT_EQ(3u, read);
  EXPECT_EQ("hel", std::string(buffer, read));
  // The buffer has room for more and "world!" is already waiting, but the read stops at the end of
  // the first message.
  ASSERT_TRUE(ReadFile(pair.client, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ("lo", std::string(buffer, read));
  ASSERT_TRUE(ReadFile(pair.client, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ("world!", std::string(buffer, read));
  // The other way, in the server's message read mode.
  writeText(pair.client, "abc");
  // Written before the server reads, so a read that joined messages would return "abcde".
  writeText(pair.client, "de");
  ASSERT_TRUE(ReadFile(pair.server, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ("abc", std::string(buffer, read));
}

TEST(Pipes, ByteModeReadsAcrossWrites) {
  Connected pair;
  connectPair(pair, L"bytes", 0, 0, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE);
  writeText(pair.server, "abc");
  writeText(pair.server, "def");
  // Both writes are in the pipe once the second one returned.
  char buffer[16] = {};
  DWORD read = 0;
  DWORD total = 0;
  // Polls without taking data until all six bytes are there, giving up after 100 rounds of 5 ms.
  // Otherwise the first read could find only "abc" and return fewer than four bytes.
  for (int i = 0; i < 100 && total < 6; ++i) {
    ASSERT_TRUE(PeekNamedPipe(pair.client, nullptr, 0, nullptr, &total, nullptr));
    if (total < 6) Sleep(5);
  }
  // Takes "abc" and the first byte of "def", which leaves "ef" for the next read.
  ASSERT_TRUE(ReadFile(pair.client, buffer, 4, &read, nullptr));
  EXPECT_EQ("abcd", std::string(buffer, read));
  ASSERT_TRUE(ReadFile(pair.client, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ("ef", std::string(buffer, read));
  // A byte pipe keeps no message boundaries, so message read mode is refused on it.
  DWORD mode = PIPE_READMODE_MESSAGE;
  EXPECT_FALSE(SetNamedPipeHandleState(pair.client, &mode, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(Pipes, CreateNamedPipeRefusesBadArgumentsAndCountsInstances) {
  std::wstring name = pipeName(L"instances");
  // The same conflict at creation: message reads asked of a byte-type pipe.
  EXPECT_EQ(INVALID_HANDLE_VALUE, makeServer(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_MESSAGE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, makeServer(L"\\\\.\\nopipe\\x"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());

  HANDLE first = makeServer(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 2);
  ASSERT_NE(INVALID_HANDLE_VALUE, first);
  HANDLE second = makeServer(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 2);
  ASSERT_NE(INVALID_HANDLE_VALUE, second);
  // Both allowed instances exist, so the third is refused although no client has connected to
  // either.
  EXPECT_EQ(INVALID_HANDLE_VALUE, makeServer(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 2));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_BUSY), GetLastError());
  CloseHandle(second);
  CloseHandle(first);
  // Once every instance is gone the name is gone.
  EXPECT_EQ(INVALID_HANDLE_VALUE, openClient(name));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(Pipes, ClientOpenFindsNamesInAnyCaseAndWaitsForAFreeInstance) {
  std::wstring name = pipeName(L"Busy");
  EXPECT_EQ(INVALID_HANDLE_VALUE, openClient(name));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  // The wait is for a free instance of an existing pipe, not for the name to appear. Hence the
  // answer is "not found" and not a timeout.
  EXPECT_FALSE(WaitNamedPipeW(name.c_str(), 10));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

  // Overlapped, so that ConnectNamedPipe further down can pend while this same thread opens the
  // client.
  HANDLE server = makeServer(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED);
  ASSERT_NE(INVALID_HANDLE_VALUE, server);
  // A new instance takes a client even before the server has called ConnectNamedPipe.
  EXPECT_TRUE(WaitNamedPipeW(name.c_str(), NMPWAIT_USE_DEFAULT_WAIT));
  std::wstring other = name;
  for (auto& c : other) c = static_cast<wchar_t>(towupper(c));
  other.replace(0, 9, L"\\\\?\\PiPe\\");
  HANDLE client = openClient(other);
  ASSERT_NE(INVALID_HANDLE_VALUE, client) << GetLastError();
  // The only instance is taken now, so the name exists but is busy, unlike the "not found" at the
  // start.
  EXPECT_EQ(INVALID_HANDLE_VALUE, openClient(name));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_BUSY), GetLastError());
  DWORD started = GetTickCount();
  EXPECT_FALSE(WaitNamedPipeW(name.c_str(), 100));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SEM_TIMEOUT), GetLastError());
  // The unsigned difference stays right when the tick count wraps. 90 instead of 100 allows for a
  // coarse clock.
  EXPECT_GE(GetTickCount() - started, 90u);

  // A disconnected instance takes no client until the server listens again.
  ASSERT_TRUE(DisconnectNamedPipe(server));
  EXPECT_FALSE(DisconnectNamedPipe(server));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED), GetLastError());
  // The name still exists, so the answer is busy and not "not found", even though no client is
  // connected any more.
  EXPECT_EQ(INVALID_HANDLE_VALUE, openClient(name));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_BUSY), GetLastError());
  OVERLAPPED ov{};
  // Created signalled on purpose: the timeout checked below then shows that starting the operation
  // reset the event.
  ov.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_FALSE(ConnectNamedPipe(server, &ov));
  EXPECT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), GetLastError());
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(ov.hEvent, 0));
  // The pending connect has made the instance free again, so this succeeds where the same call
  // timed out above.
  EXPECT_TRUE(WaitNamedPipeW(name.c_str(), 1000));
  HANDLE again = openClient(name);
  ASSERT_NE(INVALID_HANDLE_VALUE, again) << GetLastError();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ov.hEvent, 5000));
  // Starts at 1, so the 0 expected below must have been written by the call. A connect transfers
  // no bytes.
  DWORD count = 1;
  EXPECT_TRUE(GetOverlappedResult(server, &ov, &count, FALSE));
  EXPECT_EQ(0u, count);
  CloseHandle(ov.hEvent);
  CloseHandle(again);
  CloseHandle(client);
  CloseHandle(server);
}

TEST(Pipes, EndOfPipeCodesFollowTheState) {
  std::wstring name = pipeName(L"states");
  // ConnectNamedPipe is not called for the first client. It connects to the new instance directly,
  // and the handle is synchronous, so a later connect blocks.
  HANDLE server = makeServer(name);
  ASSERT_NE(INVALID_HANDLE_VALUE, server);
  char buffer[8];
  DWORD count = 0;
  // Listening: no client yet.
  EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_LISTENING), GetLastError());
  EXPECT_FALSE(WriteFile(server, "x", 1, &count, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_LISTENING), GetLastError());

  // The client wrote and closed: its data is still read, then the pipe is broken.
  HANDLE client = openClient(name);
  ASSERT_NE(INVALID_HANDLE_VALUE, client);
  writeText(client, "last");
  CloseHandle(client);
  ASSERT_TRUE(ReadFile(server, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ("last", std::string(buffer, count));
  EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BROKEN_PIPE), GetLastError());
  // With the client gone the two directions report different codes: ERROR_BROKEN_PIPE for a read,
  // ERROR_NO_DATA for a write.
  EXPECT_FALSE(WriteFile(server, "x", 1, &count, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_DATA), GetLastError());
  // The instance still belongs to the client that left. It can take a new one only after
  // DisconnectNamedPipe.
  EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_DATA), GetLastError());

  // Disconnected by the server: both ends are not connected.
  ASSERT_TRUE(DisconnectNamedPipe(server));
  EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED), GetLastError());
  // The connect blocks until a client comes, so it runs on its own thread. Its result is not
  // checked, because the client may arrive just before or during the call.
  std::thread listener([&] { ConnectNamedPipe(server, nullptr); });
  // Until the listener thread has reached ConnectNamedPipe, the disconnected instance would refuse
  // the open as busy. This wait closes that gap.
  ASSERT_TRUE(WaitNamedPipeW(name.c_str(), 5000));
  client = openClient(name);
  ASSERT_NE(INVALID_HANDLE_VALUE, client) << GetLastError();
  // The connect must have returned before the server is disconnected, or the two calls would race
  // on one instance.
  listener.join();
  ASSERT_TRUE(DisconnectNamedPipe(server));
  // The client's handle is still open, but its end was cut off. Read and write give the same code
  // here, unlike after a close.
  EXPECT_FALSE(ReadFile(client, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED), GetLastError());
  EXPECT_FALSE(WriteFile(client, "x", 1, &count, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED), GetLastError());
  CloseHandle(client);

  // The server closed: the client's pipe is broken.
  std::thread second([&] { ConnectNamedPipe(server, nullptr); });
  ASSERT_TRUE(WaitNamedPipeW(name.c_str(), 5000));
  client = openClient(name);
  ASSERT_NE(INVALID_HANDLE_VALUE, client);
  // The thread uses the server handle, so it has to finish before that handle is closed.
  second.join();
  CloseHandle(server);
  // The mirror image of the client's close above: again ERROR_BROKEN_PIPE for the read and
  // ERROR_NO_DATA for the write.
  EXPECT_FALSE(ReadFile(client, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BROKEN_PIPE), GetLastError());
  EXPECT_FALSE(WriteFile(client, "x", 1, &count, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_DATA), GetLastError());
  CloseHandle(client);
}

TEST(Pipes, AWriteAfterTheOtherEndClosedFailsAtOnce) {
  // No read in between that would wait for the news: once CloseHandle has returned, the other
  // end's next write fails. Repeated, since a late notice is a race.
  for (int round = 0; round < 50; ++round) {
    // A new pair each round. Its destructor closes the client, and with both ends gone the
    // single-instance name can be created again.
    Connected pair;
    connectPair(pair, L"closed-then-write");
    CloseHandle(pair.server);
    // Tells the destructor that this end is already closed.
    pair.server = INVALID_HANDLE_VALUE;
    DWORD count = 0;
    EXPECT_FALSE(WriteFile(pair.client, "x", 1, &count, nullptr)) << "round " << round;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_DATA), GetLastError()) << "round " << round;
  }
}

TEST(Pipes, OverlappedReadPendsCompletesAndCancels) {
  Connected pair;
  connectPair(pair, L"overlapped", FILE_FLAG_OVERLAPPED, FILE_FLAG_OVERLAPPED);
  DWORD mode = PIPE_READMODE_MESSAGE;
  ASSERT_TRUE(SetNamedPipeHandleState(pair.client, &mode, nullptr, nullptr));
  OVERLAPPED ov{};
  // Signalled from the start, so the timeout below proves that the read reset it.
  ov.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  char buffer[8] = {};
  DWORD count = 0;
  // The byte count is left out, since it is known only at completion and comes from
  // GetOverlappedResult. buffer and ov must stay alive and untouched until then.
  EXPECT_FALSE(ReadFile(pair.client, buffer, sizeof buffer, nullptr, &ov));
  ASSERT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), GetLastError());
  EXPECT_FALSE(HasOverlappedIoCompleted(&ov));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(ov.hEvent, 0));
  // Without waiting, a pending operation is answered with ERROR_IO_INCOMPLETE.
  EXPECT_FALSE(GetOverlappedResult(pair.client, &ov, &count, FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_IO_INCOMPLETE), GetLastError());
  OVERLAPPED wov{};
  wov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // An overlapped write may finish at once or pend, and both are accepted. The waiting call below
  // settles either case.
  EXPECT_TRUE(WriteFile(pair.server, "ping", 4, nullptr, &wov) || GetLastError() == ERROR_IO_PENDING);
  ASSERT_TRUE(GetOverlappedResult(pair.server, &wov, &count, TRUE));
  EXPECT_EQ(4u, count);
  ASSERT_TRUE(GetOverlappedResult(pair.client, &ov, &count, TRUE));
  EXPECT_EQ("ping", std::string(buffer, count));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ov.hEvent, 0));

  // Cancelled: the operation ends as aborted, and nothing is left to cancel.
  EXPECT_FALSE(ReadFile(pair.client, buffer, sizeof buffer, nullptr, &ov));
  ASSERT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), GetLastError());
  EXPECT_TRUE(CancelIoEx(pair.client, &ov));
  // Cancelling only asks for the end. Waiting for the result makes sure ov and buffer are free
  // before they are used again.
  EXPECT_FALSE(GetOverlappedResult(pair.client, &ov, &count, TRUE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), GetLastError());
  EXPECT_FALSE(CancelIoEx(pair.client, &ov));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), GetLastError());
  EXPECT_FALSE(ReadFile(pair.client, buffer, sizeof buffer, nullptr, &ov));
  ASSERT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), GetLastError());
  // CancelIo takes no OVERLAPPED: it ends what this thread has pending on the handle, which here
  // is the one read.
  EXPECT_TRUE(CancelIo(pair.client));
  EXPECT_FALSE(GetOverlappedResult(pair.client, &ov, &count, TRUE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), GetLastError());

  // A longer message: at once when it is waiting, at completion when it arrives later.
  writeText(pair.server, "0123456789");
  // Gives the message time to arrive, so the next read takes the path that answers at once.
  Sleep(50);
  // Four of ten bytes fit. The read fails directly with ERROR_MORE_DATA instead of pending, and
  // GetOverlappedResult repeats that code with a count of 4.
  EXPECT_FALSE(ReadFile(pair.client, buffer, 4, nullptr, &ov));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), GetLastError());
  EXPECT_FALSE(GetOverlappedResult(pair.client, &ov, &count, FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), GetLastError());
  EXPECT_EQ(4u, count);
  // The remaining six bytes fit into the buffer of eight, so this read ends the message and
  // succeeds.
  ASSERT_TRUE(ReadFile(pair.client, buffer, sizeof buffer, nullptr, &ov));
  ASSERT_TRUE(GetOverlappedResult(pair.client, &ov, &count, FALSE));
  EXPECT_EQ("456789", std::string(buffer, count));
  // The pipe is empty now, so this read pends. The six bytes written next overfill its four, and
  // the same code arrives through completion.
  EXPECT_FALSE(ReadFile(pair.client, buffer, 4, nullptr, &ov));
  ASSERT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), GetLastError());
  writeText(pair.server, "abcdef");
  EXPECT_FALSE(GetOverlappedResult(pair.client, &ov, &count, TRUE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), GetLastError());
  // "ef" stays unread on the client's side. It does not disturb the next step, which reads in the
  // other direction.
  EXPECT_EQ("abcd", std::string(buffer, count));

  // The other end closing completes a pending read as a broken pipe.
  EXPECT_FALSE(ReadFile(pair.server, buffer, sizeof buffer, nullptr, &ov));
  ASSERT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), GetLastError());
  CloseHandle(pair.client);
  pair.client = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(GetOverlappedResult(pair.server, &ov, &count, TRUE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BROKEN_PIPE), GetLastError());
  CloseHandle(wov.hEvent);
  CloseHandle(ov.hEvent);
}

TEST(Pipes, AnOperationWithoutEventSignalsTheHandle) {
  Connected pair;
  connectPair(pair, L"handlewait", FILE_FLAG_OVERLAPPED);
  // hEvent stays null, so completion is signalled on the pipe handle itself. That works only with
  // one operation on the handle at a time, since the handle cannot tell which one ended.
  OVERLAPPED ov{};
  char buffer[8];
  DWORD count = 0;
  EXPECT_FALSE(ReadFile(pair.server, buffer, sizeof buffer, nullptr, &ov));
  ASSERT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), GetLastError());
  // Starting the read left the handle unsignalled, so the later wait ends because of the data.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(pair.server, 0));
  writeText(pair.client, "hi");
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pair.server, 5000));
  ASSERT_TRUE(GetOverlappedResult(pair.server, &ov, &count, TRUE));
  EXPECT_EQ("hi", std::string(buffer, count));
}

TEST(Pipes, FlushWaitsUntilTheOtherEndReadEverything) {
  Connected pair;
  connectPair(pair, L"flush");
  writeText(pair.server, "unread");
  HANDLE flushed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The flush blocks, so it needs its own thread. The event is set only if the flush succeeds,
  // which lets one wait check both its timing and its result. The lambda refers to locals, so it
  // must be joined before they go.
  std::thread flusher([&] {
    if (FlushFileBuffers(pair.server)) SetEvent(flushed);
  });
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(flushed, 100));
  char buffer[8];
  DWORD count = 0;
  // Takes all six bytes in one read. Nothing is unread after that, and the flush may return.
  ASSERT_TRUE(ReadFile(pair.client, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(flushed, 5000));
  flusher.join();
  CloseHandle(flushed);
}

TEST(Pipes, DirectionLimitsTheClientsAccess) {
  std::wstring name = pipeName(L"inbound");
  // Inbound means data flows only from client to server: the server may just read, and a client
  // may ask only for write access.
  HANDLE server = makeServer(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE);
  ASSERT_NE(INVALID_HANDLE_VALUE, server);
  EXPECT_EQ(INVALID_HANDLE_VALUE, openClient(name, GENERIC_READ));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  // The refused open must not have used up the single instance, or this one would find the pipe
  // busy.
  HANDLE client = openClient(name, GENERIC_WRITE);
  ASSERT_NE(INVALID_HANDLE_VALUE, client) << GetLastError();
  DWORD count = 0;
  // A client is connected, so this failure comes from the server handle's missing write access and
  // not from the pipe's state.
  EXPECT_FALSE(WriteFile(server, "x", 1, &count, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  char buffer[2];
  EXPECT_FALSE(ReadFile(client, buffer, 1, &count, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  // A duplicated handle keeps the end open when the first is closed.
  HANDLE copy = nullptr;
  ASSERT_TRUE(
      DuplicateHandle(GetCurrentProcess(), client, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(client);
  // If closing the first handle had ended the connection, this write would fail and "y" would not
  // reach the server.
  writeText(copy, "y");
  ASSERT_TRUE(ReadFile(server, buffer, 1, &count, nullptr));
  EXPECT_EQ('y', buffer[0]);
  CloseHandle(copy);
  CloseHandle(server);
}

TEST(Pipes, TheServerKnowsAndImpersonatesItsClient) {
  Connected pair;
  connectPair(pair, L"identity");
  ULONG pid = 0;
  ASSERT_TRUE(GetNamedPipeClientProcessId(pair.server, &pid));
  // The client end was opened by this same process, so the expected id is the test's own.
  EXPECT_EQ(GetCurrentProcessId(), pid);
  // The server has to read from the pipe before it may impersonate the client. The single byte is
  // there for that.
  writeText(pair.client, "x");
  char buffer[2];
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(pair.server, buffer, 1, &count, nullptr));
  ASSERT_TRUE(ImpersonateNamedPipeClient(pair.server));
  HANDLE token = nullptr;
  // A thread has a token of its own only while it impersonates, so being able to open one proves
  // the call above took effect.
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  CloseHandle(token);
  // Impersonation stays with the thread until it is reverted, and would otherwise carry over into
  // later tests on it. The failing open below shows that the token is gone.
  ASSERT_TRUE(RevertToSelf());
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_TOKEN), GetLastError());
}

} // namespace
