// Helpers of the ACL and descriptor conformance tests: SIDs from their text, descriptors and
// DACLs written as SDDL and read back.
#pragma once

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sddltest {

// Converts between SDDL text and binary security data through the Windows calls, copying what the
// tests need into standard containers and releasing the system's blocks with LocalFree. A SID
// comes back as its raw bytes, while a bare DACL is first wrapped in a temporary descriptor so
// that it can be written as text. roundTrip parses a whole descriptor, checks it and hands it to
// toText, so a test only has to compare strings. The helpers record failed calls with EXPECT,
// which lets the calling test go on.
inline std::vector<BYTE> sid(const wchar_t* text) {
  PSID p = nullptr;
  EXPECT_TRUE(ConvertStringSidToSidW(text, &p)) << text;
  if (p == nullptr) return {};
  std::vector<BYTE> out(static_cast<BYTE*>(p), static_cast<BYTE*>(p) + GetLengthSid(p));
  LocalFree(p);
  return out;
}

inline std::wstring daclText(PACL acl) {
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  // The descriptor only points at acl, so acl must stay alive until the conversion below is done.
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  LPWSTR text = nullptr;
  EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(&sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                   &text, nullptr));
  std::wstring out = text == nullptr ? L"" : text;
  LocalFree(text);
  return out;
}

const SECURITY_INFORMATION kAllParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;

inline std::wstring toText(PSECURITY_DESCRIPTOR sd, SECURITY_INFORMATION info = kAllParts) {
  LPWSTR text = nullptr;
  ULONG length = 0;
  EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, info, &text, &length))
      << GetLastError();
  if (text == nullptr) return L"<failed>";
  std::wstring out = text;
  // The reported length counts the terminator, which size() leaves out.
  EXPECT_EQ(out.size() + 1, length);
  LocalFree(text);
  return out;
}

// Parses, checks the block, and writes it back.
inline std::wstring roundTrip(const wchar_t* text) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ULONG size = 0;
  // Refused text yields its error code as a string, so a test can expect a refusal by the same
  // comparison.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &sd, &size)) {
    return L"<error " + std::to_wstring(GetLastError()) + L">";
  }
  EXPECT_TRUE(IsValidSecurityDescriptor(sd)) << text;
  EXPECT_EQ(GetSecurityDescriptorLength(sd), size) << text;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
  EXPECT_TRUE(control & SE_SELF_RELATIVE) << text;
  std::wstring out = toText(sd);
  LocalFree(sd);
  return out;
}

} // namespace sddltest
