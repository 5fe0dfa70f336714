// Handles and the last error.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The last error is cleared first, so an invalid handle code left by an earlier call cannot
// satisfy the check.
TEST(Handles, ClosingAnUnknownHandleFailsWithInvalidHandle) {
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7ff0))));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

// Both threads set a code before either reads its own: the other thread sets, step becomes 1, this
// thread sets, step becomes 2, then both read. One shared value would show up as the same code
// twice.
TEST(Handles, LastErrorBelongsToTheThread) {
  // Only spinning on atomics between the two SetLastError calls: any other call may reset it.
  std::atomic<int> step{0};
  DWORD seenByOther = 0;
  std::thread other([&] {
    SetLastError(ERROR_FILE_NOT_FOUND);
    step = 1;
    while (step != 2) {
    }
    seenByOther = GetLastError();
  });
  while (step != 1) {
  }
  SetLastError(ERROR_ACCESS_DENIED);
  step = 2;
  // Read before join, which may itself make calls that change the last error.
  DWORD seenHere = GetLastError();
  other.join();
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), seenHere);
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), seenByOther);
}

// The two pseudo handles are fixed values, -1 and -2, cast through LONG_PTR so that the sign
// extends to pointer width.
TEST(Handles, PseudoHandlesOfTheCurrentProcessAndThread) {
  EXPECT_EQ(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)), GetCurrentProcess());
  EXPECT_EQ(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)), GetCurrentThread());
  EXPECT_NE(0u, GetCurrentProcessId());
  EXPECT_NE(0u, GetCurrentThreadId());
}
