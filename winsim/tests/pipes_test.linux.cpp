// Named pipes where Wine does not follow the documented behaviour or winsim's own routes are
// involved: argument checks, the first-instance flag, other paths, and a client in another process.
#include <windows.h>
#include <sddl.h>

#include "childprocess.linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::wstring pipeName(const wchar_t* base) {
  return std::wstring(L"\\\\.\\pipe\\winsim-test-") + base + L"-" + std::to_wstring(GetCurrentProcessId());
}

// Wine accepts any instance count and ignores FILE_FLAG_FIRST_PIPE_INSTANCE; both are documented.
TEST(PipesLinux, InstanceCountRangeAndTheFirstInstanceFlag) {
  std::wstring name = pipeName(L"first");
  for (DWORD count : {0u, static_cast<DWORD>(PIPE_UNLIMITED_INSTANCES + 1)}) {
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, 0, count, 0, 0, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError()) << count;
  }
  HANDLE first = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 0,
                                  PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, first);
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 0,
                                                   PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  // Every instance of a name has the same direction.
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, 0, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  CloseHandle(first);
}

TEST(PipesLinux, PathsThatAreNoPipesGoToTheFileSystem) {
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileW(L"C:\\Windows\\win.ini", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

constexpr const char* kPipeVariable = "WINSIM_PIPE_TEST_NAME";

// The client runs as SYSTEM in a process of its own; the server learns its process id from the
// connection and takes its account when it impersonates.
TEST(PipesLinux, AClientInAnotherProcessIsKnownByItsProcessAndAccount) {
  if (accountstest::inChild()) {
    std::wstring name(std::getenv(kPipeVariable), std::getenv(kPipeVariable) + std::strlen(std::getenv(kPipeVariable)));
    ASSERT_TRUE(WaitNamedPipeW(name.c_str(), 5000));
    HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, client) << GetLastError();
    DWORD mode = PIPE_READMODE_MESSAGE;
    ASSERT_TRUE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));
    DWORD pid = GetCurrentProcessId();
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(client, &pid, sizeof pid, &count, nullptr));
    char reply[16];
    ASSERT_TRUE(ReadFile(client, reply, sizeof reply, &count, nullptr));
    EXPECT_EQ("done", std::string(reply, count));
    // The server's flush returns once this read took its message.
    CloseHandle(client);
    return;
  }
  std::wstring name = pipeName(L"crossprocess");
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0, 0,
                                   0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, server);
  int childResult = -1;
  std::thread child([&] {
    childResult = accountstest::runThisTestInChild(
        {{"WINSIM_ACCOUNT", "S-1-5-18"}, {kPipeVariable, std::string(name.begin(), name.end())}});
  });
  BOOL connected = ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
  EXPECT_TRUE(connected);
  DWORD sentPid = 0;
  DWORD count = 0;
  EXPECT_TRUE(ReadFile(server, &sentPid, sizeof sentPid, &count, nullptr));
  ULONG pid = 0;
  EXPECT_TRUE(GetNamedPipeClientProcessId(server, &pid));
  EXPECT_EQ(sentPid, pid);
  EXPECT_NE(GetCurrentProcessId(), pid);
  ASSERT_TRUE(ImpersonateNamedPipeClient(server));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  BYTE buffer[256];
  DWORD length = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length));
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
  EXPECT_EQ(std::wstring(L"S-1-5-18"), text);
  LocalFree(text);
  CloseHandle(token);
  ASSERT_TRUE(RevertToSelf());
  EXPECT_TRUE(WriteFile(server, "done", 4, &count, nullptr));
  EXPECT_TRUE(FlushFileBuffers(server));
  child.join();
  EXPECT_EQ(0, childResult);
  DisconnectNamedPipe(server);
  CloseHandle(server);
}

} // namespace
