// Stored descriptors of test files as SDDL, for the self-repair tests.
#pragma once

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

// Owner, group and DACL (with its protection) of the entry.
inline std::wstring storedSddl(const std::wstring& path) {
  // The same flags select what is read from the file and what is turned into text, so both calls
  // must use one value.
  const SECURITY_INFORMATION info = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  // Called without a buffer, this fails on purpose and only reports the size in needed. If the
  // entry itself cannot be read, needed stays 0 and the check below turns that into a test failure
  // with an empty result.
  GetFileSecurityW(path.c_str(), info, nullptr, 0, &needed);
  std::string buffer(needed, '\0');
  if (needed == 0 || !GetFileSecurityW(path.c_str(), info, buffer.data(), needed, &needed)) {
    ADD_FAILURE() << "cannot read the descriptor, error " << GetLastError();
    return std::wstring();
  }
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer.data(), SDDL_REVISION_1, info, &text, nullptr)) {
    ADD_FAILURE() << "cannot convert the descriptor, error " << GetLastError();
    return std::wstring();
  }
  std::wstring result = text;
  // The conversion allocates the text with LocalAlloc, so it is copied into the string first and
  // then freed here.
  LocalFree(text);
  return result;
}

// Replaces the DACL only; the owner stays. A failed ASSERT leaves just this helper, and the
// calling test goes on.
inline void storeDacl(const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
  EXPECT_TRUE(SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor)) << GetLastError();
  LocalFree(descriptor);
}

// Gives the entry to SYSTEM, with the restore privilege switched on for the call only.
inline void storeOwnerSystem(const std::wstring& path) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &privileges.Privileges[0].Luid));
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // This call returns TRUE even when the token does not hold the privilege, so that case shows
  // only when the owner is set below.
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SY", SDDL_REVISION_1, &descriptor, nullptr));
  // EXPECT instead of ASSERT keeps the function going, so the descriptor is freed and the
  // privilege switched off even after a failure.
  EXPECT_TRUE(SetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, descriptor)) << GetLastError();
  LocalFree(descriptor);
  privileges.Privileges[0].Attributes = 0;
  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  CloseHandle(token);
}

// Nobody but SYSTEM may do anything.
constexpr const wchar_t* kSystemOnly = L"D:P(A;OICI;FA;;;SY)";
