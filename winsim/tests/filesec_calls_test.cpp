// The file-security calls as every Windows answers them, stored ACLs or not: missing names, the
// buffer rules of GetFileSecurityW, and the same descriptor by name and by handle.
#include <windows.h>
#include <aclapi.h>

#include "files_fixture.h"

#include <vector>

namespace {

class FileSecurityCallsTest : public filestest::FilesTest {
protected:
  // Makes an empty file in the fixture's folder and returns its full path. CREATE_NEW fails on a
  // name already there, so a test can use each name once. The handle shares nothing and is closed
  // before returning, or later opens would fail. The check is an EXPECT because an ASSERT cannot
  // be used in a function that returns a value.
  std::wstring makeFile(const wchar_t* name) {
    const std::wstring path = dir + L"\\" + name;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    CloseHandle(h);
    return path;
  }
};

TEST_F(FileSecurityCallsTest, MissingNamesAreReportedAsTheFileSystemDoes) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            GetNamedSecurityInfoW((dir + L"\\none").c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &sd));
  // With none missing as a folder on the way, the error changes from file to path not found.
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
            GetNamedSecurityInfoW((dir + L"\\none\\below").c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &sd));
  DWORD needed = 0;
  // The missing name is reported ahead of the missing buffer, and through GetLastError, where
  // GetNamedSecurityInfoW returns its code.
  EXPECT_FALSE(GetFileSecurityW((dir + L"\\none").c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(FileSecurityCallsTest, GetFileSecurityTellsTheSizeItNeeds) {
  const std::wstring file = makeFile(L"f.txt");
  const SECURITY_INFORMATION parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  EXPECT_FALSE(GetFileSecurityW(file.c_str(), parts, nullptr, 0, &needed));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // The fixed header alone cannot be enough, since the SIDs and the ACL follow it in the same
  // block.
  ASSERT_GT(needed, static_cast<DWORD>(sizeof(SECURITY_DESCRIPTOR_RELATIVE)));
  std::vector<BYTE> buffer(needed);
  DWORD again = 0;
  ASSERT_TRUE(GetFileSecurityW(file.c_str(), parts, buffer.data(), needed, &again)) << GetLastError();
  EXPECT_TRUE(IsValidSecurityDescriptor(buffer.data()));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(buffer.data(), &control, &revision));
  EXPECT_TRUE(control & SE_SELF_RELATIVE);
  // The size asked for is exact: the finished descriptor fills the buffer with no bytes to spare.
  EXPECT_EQ(needed, GetSecurityDescriptorLength(buffer.data()));
}

TEST_F(FileSecurityCallsTest, TheOwnerIsTheSameByNameAndByHandle) {
  const std::wstring file = makeFile(L"f.txt");
  PSID byName = nullptr;
  PSECURITY_DESCRIPTOR named = nullptr;
  ASSERT_EQ(0u, GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &byName, nullptr,
                                      nullptr, nullptr, &named));
  // READ_CONTROL is the right that reading the owner takes; no access to the file's data is
  // needed.
  HANDLE h = CreateFileW(file.c_str(), READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  PSID byHandle = nullptr;
  PSECURITY_DESCRIPTOR handled = nullptr;
  ASSERT_EQ(0u, GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &byHandle, nullptr, nullptr, nullptr,
                                &handled));
  // EqualSid reads through both pointers, so they are checked first.
  ASSERT_NE(nullptr, byName);
  ASSERT_NE(nullptr, byHandle);
  // The SIDs lie in two separate blocks, so their contents are compared, not their addresses. Both
  // blocks must live until then.
  EXPECT_TRUE(EqualSid(byName, byHandle));
  LocalFree(handled);
  LocalFree(named);
  CloseHandle(h);
}

} // namespace
