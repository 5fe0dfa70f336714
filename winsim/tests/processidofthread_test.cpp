// GetProcessIdOfThread: the process a thread handle's thread belongs to.
#include <gtest/gtest.h>

#include <windows.h>

// The pseudo handle and a real handle opened with query access to the running thread must both
// lead back to the current process id.
TEST(ProcessIdOfThread, NamesTheProcessOfTheThread) {
  EXPECT_EQ(GetCurrentProcessId(), GetProcessIdOfThread(GetCurrentThread()));
  HANDLE opened = OpenThread(THREAD_QUERY_INFORMATION, FALSE, GetCurrentThreadId());
  ASSERT_NE(nullptr, opened);
  EXPECT_EQ(GetCurrentProcessId(), GetProcessIdOfThread(opened));
  CloseHandle(opened);
}

// Each failing call returns 0, which is no valid thread owner, so the last error is cleared
// beforehand to prove that the call itself set the code.
TEST(ProcessIdOfThread, NeedsQueryAccessAndAThreadHandle) {
  HANDLE syncOnly = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
  ASSERT_NE(nullptr, syncOnly);
  SetLastError(0);
  EXPECT_EQ(0u, GetProcessIdOfThread(syncOnly));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  CloseHandle(syncOnly);

  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, event);
  SetLastError(0);
  EXPECT_EQ(0u, GetProcessIdOfThread(event));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  CloseHandle(event);
}
