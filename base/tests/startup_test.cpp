// The start-up objects exist before the test's main runs.
#include "base/runtime/startup.h"

#include <windows.h>

#include <gtest/gtest.h>

// Looks the same names up again in ntdll and compares them with the pointers that startup already
// holds, then calls two entry points to show that they work. Nothing here sets them up first, so a
// null pointer would mean that the start-up objects had not run before main.
TEST(Startup, EntryPointsAreResolvedBeforeTheEntryPoint) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll");
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")),
            reinterpret_cast<void*>(startup::ntQueryInformationFile));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")),
            reinterpret_cast<void*>(startup::rtlNtStatusToDosError));
  ASSERT_NE(nullptr, startup::rtlUpcaseUnicodeChar);
  EXPECT_EQ(L'A', startup::rtlUpcaseUnicodeChar(L'a'));
  ASSERT_NE(nullptr, startup::isWow64Process);
  BOOL wow64 = FALSE;
  EXPECT_TRUE(startup::isWow64Process(GetCurrentProcess(), &wow64));
  // Windows reports TRUE only for a 32-bit process on 64-bit Windows, so the test must be built
  // and run that way.
  EXPECT_TRUE(wow64);
}

TEST(Startup, TheLocksAreReady) {
  for (CRITICAL_SECTION* lock :
       {&startup::runAsRequestLock(), &startup::symbolHandlerLock(), &startup::vectoredHandlerLock()}) {
    EnterCriticalSection(lock);
    // A critical section is recursive, so the owner's second entry succeeds, and each entry needs
    // its own leave.
    EXPECT_TRUE(TryEnterCriticalSection(lock));
    LeaveCriticalSection(lock);
    LeaveCriticalSection(lock);
  }
}
