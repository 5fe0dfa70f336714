// The access checks of file operations: a hosting account refused where the DACL refuses it, the
// built-in Administrator allowed; the rights a folder gives over its entries; owner changes.
#include "filesec.linux.h"

#include <functional>

using namespace filesectest;

namespace {

// A folder with one file, both under the folder's DACL.
struct Fixture {
  std::wstring dir;
  std::wstring file;
};

Fixture prepare(const std::wstring& dir, const wchar_t* sddl) {
  makeFolder(dir, sddl);
  makeFile(dir + L"\\f.txt");
  return {dir, dir + L"\\f.txt"};
}

DWORD openWith(const std::wstring& path, DWORD access) {
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return 0;
}

DWORD lastErrorOf(BOOL ok) {
  return ok ? 0 : GetLastError();
}

struct Operation {
  const char* name;
  std::function<DWORD(const Fixture&)> run;
  DWORD hostOnLocked;   // a folder that gives Users nothing
  DWORD hostOnReadable; // a folder that gives Users read and execute
};

const wchar_t* const kLocked = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
const wchar_t* const kReadable = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

const std::vector<Operation>& operations() {
  static const std::vector<Operation> table = {
      {"open for read", [](const Fixture& f) { return openWith(f.file, GENERIC_READ); }, 5, 0},
      {"open for write", [](const Fixture& f) { return openWith(f.file, GENERIC_WRITE); }, 5, 5},
      {"open for delete", [](const Fixture& f) { return openWith(f.file, DELETE); }, 5, 5},
      {"delete", [](const Fixture& f) { return lastErrorOf(DeleteFileW(f.file.c_str())); }, 5, 5},
      {"rename", [](const Fixture& f) { return lastErrorOf(MoveFileW(f.file.c_str(), (f.dir + L"\\g.txt").c_str())); },
       5, 5},
      {"attribute read",
       [](const Fixture& f) {
         return GetFileAttributesW(f.file.c_str()) == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
       },
       5, 0},
      {"descriptor read",
       [](const Fixture& f) {
         PSECURITY_DESCRIPTOR sd = nullptr;
         PACL dacl = nullptr;
         DWORD rc = GetNamedSecurityInfoW(f.file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                          &dacl, nullptr, &sd);
         LocalFree(sd);
         return rc;
       },
       5, 0},
      {"descriptor write", [](const Fixture& f) { return setDacl(f.file, L"D:(A;;FA;;;BA)"); }, 5, 5},
      {"create a file",
       [](const Fixture& f) {
         HANDLE h = CreateFileW((f.dir + L"\\new.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
         if (h == INVALID_HANDLE_VALUE) return GetLastError();
         CloseHandle(h);
         return DWORD{0};
       },
       5, 5},
      {"create a folder",
       [](const Fixture& f) { return lastErrorOf(CreateDirectoryW((f.dir + L"\\sub").c_str(), nullptr)); }, 5, 5},
  };
  return table;
}

} // namespace

TEST(FileAccess, EachOperationIsCheckedAgainstTheCallersToken) {
  HostingAccount host(L"fshost");
  int n = 0;
  for (const Operation& op : operations()) {
    const std::wstring tag = L"C:\\acc" + std::to_wstring(++n);
    const Fixture locked = prepare(tag + L"-locked", kLocked);
    const Fixture readable = prepare(tag + L"-readable", kReadable);
    const Fixture asAdministrator = prepare(tag + L"-admin", kLocked);
    host.impersonate();
    EXPECT_EQ(op.hostOnLocked, op.run(locked)) << op.name << " on a locked folder";
    EXPECT_EQ(op.hostOnReadable, op.run(readable)) << op.name << " on a readable folder";
    HostingAccount::revert();
    EXPECT_EQ(0u, op.run(asAdministrator)) << op.name << " as the Administrator";
  }
}

TEST(FileAccess, TheFolderGrantsDeleteAndAttributeReadsOverItsEntries) {
  HostingAccount host(L"fsdelete");
  // The file denies the hosting account everything; its folder lets it list and remove entries.
  makeFolder(L"C:\\del", (L"D:P(A;OICI;FA;;;BA)(A;;0x100041;;;" + host.sid() + L")").c_str());
  makeFile(L"C:\\del\\f.txt", L"D:P(A;;FA;;;BA)");
  makeFile(L"C:\\del\\g.txt", L"D:P(A;;FA;;;BA)");
  host.impersonate();
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\del\\f.txt")) << GetLastError();
  EXPECT_EQ(5u, openWith(L"C:\\del\\f.txt", GENERIC_READ));
  EXPECT_EQ(0u, openWith(L"C:\\del\\f.txt", DELETE));
  EXPECT_TRUE(DeleteFileW(L"C:\\del\\f.txt")) << GetLastError();
  HostingAccount::revert();
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\del\\f.txt"));
  // Without the folder's list right, the file's own DACL decides the attribute read.
  ASSERT_EQ(0u, setDacl(L"C:\\del", L"D:P(A;OICI;FA;;;BA)(A;;0x100040;;;" + host.sid() + L")"));
  host.impersonate();
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\del\\g.txt"));
  EXPECT_EQ(5u, GetLastError());
}

TEST(FileAccess, TheOwnerMayAlwaysReadAndChangeTheDacl) {
  HostingAccount host(L"fsowner");
  makeFolder(L"C:\\own", (L"D:P(A;OICI;FA;;;BA)(A;;0x100006;;;" + host.sid() + L")").c_str());
  host.impersonate();
  // Created by the hosting account, so owned by it; its DACL then grants it nothing.
  makeFile(L"C:\\own\\mine.txt", L"D:P(A;;FA;;;BA)");
  EXPECT_EQ(5u, openWith(L"C:\\own\\mine.txt", GENERIC_READ));
  Read r = readSecurity(L"C:\\own\\mine.txt");
  ASSERT_EQ(0u, r.status);
  EXPECT_EQ(host.sid(), r.owner);
  EXPECT_EQ(0u, setDacl(L"C:\\own\\mine.txt", L"D:P(A;;FA;;;BA)(A;;FR;;;" + host.sid() + L")"));
  EXPECT_EQ(0u, openWith(L"C:\\own\\mine.txt", GENERIC_READ));
}

TEST(FileAccess, AnOwnerChangeNeedsWriteOwnerAndAnOwnerTheTokenMaySet) {
  HostingAccount host(L"fsnewowner");
  makeFolder(L"C:\\wo", (L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;" + host.sid() + L")").c_str());
  makeFile(L"C:\\wo\\f.txt");
  Sd administrators(L"O:BA");
  Sd someoneElse(L"O:" + host.sid());
  PSID ba = nullptr, hostSid = nullptr;
  BOOL defaulted = FALSE;
  GetSecurityDescriptorOwner(administrators.get(), &ba, &defaulted);
  GetSecurityDescriptorOwner(someoneElse.get(), &hostSid, &defaulted);
  wchar_t file[] = L"C:\\wo\\f.txt";

  // The hosting account holds WRITE_OWNER, but may only make itself the owner.
  host.impersonate();
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_OWNER),
            SetNamedSecurityInfoW(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, ba, nullptr, nullptr, nullptr));
  EXPECT_EQ(
      0u, SetNamedSecurityInfoW(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, hostSid, nullptr, nullptr, nullptr));
  HostingAccount::revert();
  EXPECT_EQ(host.sid(), readSecurity(file).owner);

  // The Administrator may make Administrators the owner, not another user, until it enables
  // SeRestorePrivilege.
  EXPECT_EQ(0u, SetNamedSecurityInfoW(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, ba, nullptr, nullptr, nullptr));
  EXPECT_EQ(L"S-1-5-32-544", readSecurity(file).owner);
  EXPECT_EQ(
      static_cast<DWORD>(ERROR_INVALID_OWNER),
      SetNamedSecurityInfoW(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, hostSid, nullptr, nullptr, nullptr));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES restore{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &restore.Privileges[0].Luid));
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &restore, 0, nullptr, nullptr));
  EXPECT_EQ(
      0u, SetNamedSecurityInfoW(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, hostSid, nullptr, nullptr, nullptr));
  restore.Privileges[0].Attributes = 0;
  AdjustTokenPrivileges(token, FALSE, &restore, 0, nullptr, nullptr);
  CloseHandle(token);

  // Without WRITE_OWNER the hosting account is refused before its SID is looked at, unless it
  // enables SeTakeOwnershipPrivilege, which it does not hold.
  ASSERT_EQ(0u, setDacl(file, L"D:P(A;;FA;;;BA)(A;;FR;;;" + host.sid() + L")"));
  ASSERT_EQ(0u, SetNamedSecurityInfoW(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, ba, nullptr, nullptr, nullptr));
  host.impersonate();
  EXPECT_EQ(
      5u, SetNamedSecurityInfoW(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, hostSid, nullptr, nullptr, nullptr));
}

namespace {

void enablePrivilege(const wchar_t* name) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES enable{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, name, &enable.Privileges[0].Luid));
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &enable, 0, nullptr, nullptr));
  CloseHandle(token);
}

DWORD openForBackup(const wchar_t* path, DWORD access) {
  HANDLE h = CreateFileW(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return 0;
}

} // namespace

TEST(FileAccess, TakeOwnershipPrivilegeGivesWriteOwnerWhenEnabled) {
  HostingAccount host(L"fstaken");
  makeFolder(L"C:\\take", (L"D:P(A;OICI;FA;;;BA)(A;;0x100002;;;" + host.sid() + L")").c_str());
  // Owned by the hosting account, which keeps the Administrators out.
  host.impersonate();
  makeFile(L"C:\\take\\f.txt", (L"D:P(A;;FA;;;" + host.sid() + L")").c_str());
  HostingAccount::revert();
  wchar_t file[] = L"C:\\take\\f.txt";
  EXPECT_EQ(5u, openWith(file, GENERIC_READ));
  Sd administrators(L"O:BA");
  PSID ba = nullptr;
  BOOL defaulted = FALSE;
  GetSecurityDescriptorOwner(administrators.get(), &ba, &defaulted);
  // Held but disabled, as an elevated administrator's token has it.
  EXPECT_EQ(5u, SetNamedSecurityInfoW(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, ba, nullptr, nullptr, nullptr));
  enablePrivilege(SE_TAKE_OWNERSHIP_NAME);
  EXPECT_EQ(0u, SetNamedSecurityInfoW(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, ba, nullptr, nullptr, nullptr));
  // Now the owner, the Administrator may rewrite the DACL that kept it out.
  EXPECT_EQ(0u, setDacl(file, L"D:P(A;;FA;;;BA)"));
  EXPECT_EQ(0u, openWith(file, GENERIC_READ));
}

TEST(FileAccess, BackupPrivilegeReadsPastTheDaclOnlyWithBackupIntent) {
  HostingAccount host(L"fsbackup");
  makeFolder(L"C:\\backup", (L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;" + host.sid() + L")").c_str());
  host.impersonate();
  makeFile(L"C:\\backup\\f.txt", (L"D:P(A;;FA;;;" + host.sid() + L")").c_str());
  HostingAccount::revert();
  const wchar_t* file = L"C:\\backup\\f.txt";
  // Held but disabled: no help yet, with or without the intent.
  EXPECT_EQ(5u, openForBackup(file, GENERIC_READ));
  enablePrivilege(SE_BACKUP_NAME);
  EXPECT_EQ(5u, openWith(file, GENERIC_READ));
  EXPECT_EQ(0u, openForBackup(file, GENERIC_READ));
  // The backup privilege reads; writing needs the restore privilege.
  EXPECT_EQ(5u, openForBackup(file, GENERIC_WRITE));
  enablePrivilege(SE_RESTORE_NAME);
  EXPECT_EQ(0u, openForBackup(file, GENERIC_WRITE));
}
