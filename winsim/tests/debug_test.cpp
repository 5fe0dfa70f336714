// Debugger presence.
#include <windows.h>

#include <gtest/gtest.h>

TEST(Debug, NoDebuggerIsAttachedToATestRun) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(IsDebuggerPresent());
  // Output without a debugger goes nowhere and changes nothing.
  OutputDebugStringW(L"unheard\n");
  OutputDebugStringA("unheard\n");
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}
