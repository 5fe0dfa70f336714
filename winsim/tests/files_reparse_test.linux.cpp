// Junctions: the mount-point reparse data through DeviceIoControl, links followed in paths and
// opens, and the name calls acting on the link alone. (The Wine of the Windows build answers
// ERROR_NOT_SUPPORTED to FSCTL_SET_REPARSE_POINT, so these run on Linux only.)
#include "files_reparse.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <gtest/gtest.h>

using namespace filestest;

namespace {

// Looks for the mark by several routes: the control itself, the attribute calls, find data and
// open handles. The link has to show it by each of them, and the target has to stay plain wherever
// it is looked at.
TEST_F(ReparseTest, SetDataReadsBackWithTheLinkMarkedAsAReparsePoint) {
  ASSERT_TRUE(CreateDirectoryW(at(L"target").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(at(L"link").c_str(), nullptr));
  const Bytes data = mountPoint(L"\\??\\" + at(L"target"), at(L"target"));
  ASSERT_EQ(0u, setReparse(at(L"link"), data));

  Got got = getReparse(at(L"link"));
  ASSERT_EQ(0u, got.error);
  ASSERT_EQ(data.size(), got.returned);
  // getReparse returns data at the full size it offered, so the filler after the returned bytes is
  // cut before comparing.
  got.data.resize(got.returned);
  EXPECT_EQ(data, got.data);
  EXPECT_EQ(static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT), get32(got.data, 0));
  // 8 and 12 are where the offset fields of the substitute and print names lie; nameAt finds each
  // length 2 bytes further on.
  EXPECT_EQ(L"\\??\\" + at(L"target"), nameAt(got.data, 8));
  EXPECT_EQ(at(L"target"), nameAt(got.data, 12));

  const DWORD linkBits = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  EXPECT_EQ(linkBits, GetFileAttributesW(at(L"link").c_str()) & linkBits);
  WIN32_FILE_ATTRIBUTE_DATA ex;
  ASSERT_TRUE(GetFileAttributesExW(at(L"link").c_str(), GetFileExInfoStandard, &ex));
  EXPECT_EQ(linkBits, ex.dwFileAttributes & linkBits);
  EXPECT_EQ(0u, GetFileAttributesW(at(L"target").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);

  // The find data carries the tag, a name surrogate, in the reserved word; the target shows none.
  DWORD reserved = 0;
  EXPECT_EQ(linkBits, findAttributes(at(L"link"), &reserved) & linkBits);
  EXPECT_EQ(static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT), reserved);
  EXPECT_TRUE(IsReparseTagNameSurrogate(reserved));
  bool listed = false;
  WIN32_FIND_DATAW entry;
  HANDLE f = FindFirstFileW(at(L"*").c_str(), &entry);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  // The order of entries is not relied on, and listed guards against a loop that passes without
  // meeting the link.
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"link") {
      listed = true;
      EXPECT_EQ(linkBits, entry.dwFileAttributes & linkBits);
      EXPECT_EQ(static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT), entry.dwReserved0);
    } else if (name == L"target") {
      EXPECT_EQ(0u, entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
  } while (FindNextFileW(f, &entry));
  FindClose(f);
  EXPECT_TRUE(listed);

  // The link's own handle says so too; an open that follows it reaches the plain target.
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE h = keep(openLink(at(L"link"), FILE_READ_ATTRIBUTES));
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_EQ(linkBits, info.dwFileAttributes & linkBits);
  // Without FILE_FLAG_OPEN_REPARSE_POINT, which openLink passes, the open goes on to the target.
  // FILE_FLAG_BACKUP_SEMANTICS stays, because a folder cannot be opened without it.
  HANDLE followed = keep(CreateFileW(at(L"link").c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_NE(INVALID_HANDLE_VALUE, followed) << GetLastError();
  ASSERT_TRUE(GetFileInformationByHandle(followed, &info));
  EXPECT_EQ(0u, info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST_F(ReparseTest, ReadingTheDataFollowsTheBufferRules) {
  ASSERT_TRUE(CreateDirectoryW(at(L"target").c_str(), nullptr));
  junction(at(L"link"), at(L"target"));
  const Bytes whole = mountPoint(L"\\??\\" + at(L"target"), at(L"target"));
  // Room for less than the header: nothing; room for part of the data: that part, ERROR_MORE_DATA.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), getReparse(at(L"link"), 4).error);
  // 20 bytes hold the 16 fixed ones and the first two characters of the substitute name.
  Got part = getReparse(at(L"link"), 20);
  EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), part.error);
  EXPECT_EQ(20u, part.returned);
  EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 20), part.data);
  Got exact = getReparse(at(L"link"), static_cast<DWORD>(whole.size()));
  EXPECT_EQ(0u, exact.error);
  EXPECT_EQ(whole, exact.data);
}

// The three cases on empty share one folder, which works because a refused call leaves it plain;
// the checks at the end confirm that.
TEST_F(ReparseTest, SettingIsRefusedWhereTheEntryOrTheBufferDoesNotFit) {
  ASSERT_TRUE(CreateDirectoryW(at(L"target").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(at(L"full").c_str(), nullptr));
  write(at(L"full\\inside"), "kept");
  ASSERT_TRUE(CreateDirectoryW(at(L"empty").c_str(), nullptr));
  const Bytes good = mountPoint(L"\\??\\" + at(L"target"), at(L"target"));
  // The length field still describes good, one byte less than what is sent.
  Bytes longer = good;
  longer.push_back(0);
  Bytes shortHeader(good.begin(), good.begin() + 6);
  struct Case {
    const char* what;
    std::wstring path;
    Bytes data;
    DWORD access;
    DWORD error;
  } cases[] = {
      {"folder with content", at(L"full"), good, GENERIC_WRITE, ERROR_DIR_NOT_EMPTY},
      {"handle without write rights", at(L"empty"), good, GENERIC_READ, ERROR_ACCESS_DENIED},
      {"length field disagrees with the size", at(L"empty"), longer, GENERIC_WRITE, ERROR_INVALID_REPARSE_DATA},
      {"less than a header", at(L"empty"), shortHeader, GENERIC_WRITE, ERROR_INVALID_REPARSE_DATA},
  };
  for (const auto& c : cases) {
    // The open has to succeed in each case, for setReparse would put 0xFFFF0000 into the code of a
    // failed one and the comparison would fail.
    EXPECT_EQ(c.error, setReparse(c.path, c.data, c.access)) << c.what;
  }
  EXPECT_EQ("kept", read(at(L"full\\inside")));
  EXPECT_EQ(0u, GetFileAttributesW(at(L"full").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(0u, GetFileAttributesW(at(L"empty").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST_F(ReparseTest, PathsThroughAJunctionReachTheTargetOnAnyDrive) {
  // One target lies beside the link, the other under other(). Both rounds use the same link name,
  // so the link has to be gone before the next one.
  for (const std::wstring& target : {at(L"target"), other() + L"\\target"}) {
    SCOPED_TRACE(std::string(target.begin(), target.end()));
    removeTree(at(L"link"));
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr)) << GetLastError();
    write(target + L"\\there.txt", "content");
    junction(at(L"link"), target);
    EXPECT_EQ("content", read(at(L"link\\there.txt")));
    write(at(L"link\\made.txt"), "through");
    EXPECT_EQ("through", read(target + L"\\made.txt"));
    ASSERT_TRUE(CreateDirectoryW(at(L"link\\sub").c_str(), nullptr)) << GetLastError();
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((target + L"\\sub").c_str()));
    // Starts at 1 so that the 0 has to come from the find. A failed find would return
    // INVALID_FILE_ATTRIBUTES, which has the reparse bit set, and fail the check as well.
    DWORD reserved = 1;
    EXPECT_EQ(0u, findAttributes(at(L"link\\there.txt"), &reserved) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(0u, reserved);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE f = FindFirstFileW(at(L"link\\*").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    do {
      if (data.cFileName[0] != L'.') names.push_back(data.cFileName);
    } while (FindNextFileW(f, &data));
    FindClose(f);
    // The comparison also fixes the order: by name, although there.txt was made first.
    EXPECT_EQ((std::vector<std::wstring>{L"made.txt", L"sub", L"there.txt"}), names);
    ASSERT_TRUE(RemoveDirectoryW(at(L"link").c_str()));
    removeTree(target);
  }
}

TEST_F(ReparseTest, RemovingOrMovingAJunctionActsOnTheLinkAlone) {
  ASSERT_TRUE(CreateDirectoryW(at(L"target").c_str(), nullptr));
  write(at(L"target\\keep.txt"), "safe");
  junction(at(L"link"), at(L"target"));
  // A junction is a folder: DeleteFileW refuses it, RemoveDirectoryW takes it though the target is full.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), errorOf(DeleteFileW(at(L"link").c_str())));
  ASSERT_TRUE(MoveFileW(at(L"link").c_str(), at(L"moved").c_str())) << GetLastError();
  EXPECT_FALSE(exists(at(L"link")));
  EXPECT_EQ("safe", read(at(L"moved\\keep.txt")));
  EXPECT_NE(0u, GetFileAttributesW(at(L"moved").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  ASSERT_TRUE(RemoveDirectoryW(at(L"moved").c_str())) << GetLastError();
  EXPECT_FALSE(exists(at(L"moved")));
  EXPECT_EQ("safe", read(at(L"target\\keep.txt")));
}

TEST_F(ReparseTest, AJunctionWhoseTargetIsMissing) {
  // The data is stored without a look at the target, so making the junction succeeds although gone
  // does not exist.
  junction(at(L"link"), at(L"gone"));
  EXPECT_NE(0u, GetFileAttributesW(at(L"link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_NE(0u, findAttributes(at(L"link")) & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(0u, getReparse(at(L"link")).error);
  // The test asks for some error, not a particular one. The calls on the link above succeed since
  // they do not follow it.
  EXPECT_NE(0u, errorOfHandle(CreateFileW(at(L"link").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  WIN32_FIND_DATAW data;
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW(at(L"link\\*").c_str(), &data));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), errorOf(CreateDirectoryW(at(L"link").c_str(), nullptr)));
  // Once the target appears the junction leads to it.
  ASSERT_TRUE(CreateDirectoryW(at(L"gone").c_str(), nullptr));
  write(at(L"gone\\late.txt"), "late");
  EXPECT_EQ("late", read(at(L"link\\late.txt")));
  ASSERT_TRUE(RemoveDirectoryW(at(L"link").c_str())) << GetLastError();
  EXPECT_EQ("late", read(at(L"gone\\late.txt")));
}

TEST_F(ReparseTest, DeletingTheDataLeavesAnEmptyFolder) {
  ASSERT_TRUE(CreateDirectoryW(at(L"target").c_str(), nullptr));
  write(at(L"target\\keep.txt"), "safe");
  junction(at(L"link"), at(L"target"));
  HANDLE h = keep(openLink(at(L"link"), GENERIC_WRITE));
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // Deleting takes just the 8-byte header with a data length of 0. The helper gives 20 bytes for
  // two empty names with a length of 12, so the rest is cut off and the length overwritten; the
  // tag stays.
  Bytes header = mountPoint(L"", L"");
  header.resize(8);
  put16(header, 4, 0);
  Bytes wrongTag = header;
  // The tag is stored low byte first, so this changes its lowest bit and the tag no longer matches
  // the one on the link.
  wrongTag[0] ^= 1;
  DWORD done = 0;
  EXPECT_EQ(static_cast<DWORD>(ERROR_REPARSE_TAG_MISMATCH),
            errorOf(DeviceIoControl(h, FSCTL_DELETE_REPARSE_POINT, wrongTag.data(), 8, nullptr, 0, &done, nullptr)));
  ASSERT_TRUE(DeviceIoControl(h, FSCTL_DELETE_REPARSE_POINT, header.data(), 8, nullptr, 0, &done, nullptr))
      << GetLastError();
  CloseHandle(h);
  // Emptied along with the close, so the list holds no handle that is already closed.
  open.clear();
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY),
            GetFileAttributesW(at(L"link").c_str()) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_FALSE(exists(at(L"link\\keep.txt")));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT), getReparse(at(L"link")).error);
  EXPECT_EQ("safe", read(at(L"target\\keep.txt")));
  // Once the data is gone there is nothing left to delete.
  h = keep(openLink(at(L"link"), GENERIC_WRITE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT),
            errorOf(DeviceIoControl(h, FSCTL_DELETE_REPARSE_POINT, header.data(), 8, nullptr, 0, &done, nullptr)));
  CloseHandle(h);
  open.clear();
  EXPECT_TRUE(RemoveDirectoryW(at(L"link").c_str()));
}

} // namespace

namespace {

// Returns the DACL as SDDL text, so two states can be compared as strings and searched for one
// entry. The bracketed results mark a failed read or conversion. dacl points into sd and is not
// freed by itself; text is an allocation of its own.
std::wstring daclText(const std::wstring& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != ERROR_SUCCESS) {
    return L"<none>";
  }
  LPWSTR text = nullptr;
  std::wstring out = L"<unreadable>";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    out = text;
    LocalFree(text);
  }
  LocalFree(sd);
  return out;
}

TEST_F(ReparseTest, TheLinksOwnAttributesAndDeleteOnCloseLeaveTheTargetAlone) {
  ASSERT_TRUE(CreateDirectoryW(at(L"target").c_str(), nullptr));
  write(at(L"target\\keep.txt"), "safe");
  junction(at(L"link"), at(L"target"));
  ASSERT_TRUE(SetFileAttributesW(at(L"link").c_str(), FILE_ATTRIBUTE_HIDDEN)) << GetLastError();
  EXPECT_NE(0u, GetFileAttributesW(at(L"link").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(0u, GetFileAttributesW(at(L"target").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  // A read-only link is not removed until the attribute goes.
  ASSERT_TRUE(SetFileAttributesW(at(L"link").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), errorOf(RemoveDirectoryW(at(L"link").c_str())));
  // FILE_ATTRIBUTE_NORMAL clears the read-only bit, which would otherwise stand in the way of the
  // deletion below as well.
  ASSERT_TRUE(SetFileAttributesW(at(L"link").c_str(), FILE_ATTRIBUTE_NORMAL));

  // The flag that opens the link itself makes the link the thing deleted on close; without it the
  // open would reach target. Deleting on close requires DELETE access. The handle is not passed to
  // keep, because its close is the step under test.
  HANDLE h = CreateFileW(
      at(L"link").c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  CloseHandle(h);
  EXPECT_FALSE(exists(at(L"link")));
  EXPECT_EQ("safe", read(at(L"target\\keep.txt")));
}

TEST_F(ReparseTest, AFolderDaclWriteDoesNotReachThroughAJunction) {
  ASSERT_TRUE(CreateDirectoryW(at(L"tree").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(at(L"target").c_str(), nullptr));
  write(at(L"target\\f.txt"), "x");
  junction(at(L"tree\\link"), at(L"target"));
  write(at(L"tree\\g.txt"), "y");
  // Read after the junction exists and before the DACL is set, so that step is the only change in
  // between.
  const std::wstring before = daclText(at(L"target\\f.txt"));
  const std::wstring targetBefore = daclText(at(L"target"));

  PSECURITY_DESCRIPTOR sd = nullptr;
  // P shuts off entries from above. Administrators get full access and users read access, and OICI
  // passes both on to files and folders; in g.txt the users' entry then reads (A;ID;FR;;;BU), with
  // ID for inherited.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)",
                                                                   SDDL_REVISION_1, &sd, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            SetNamedSecurityInfoW(const_cast<LPWSTR>(at(L"tree").c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr));
  LocalFree(sd);
  // The folder's own child took the change; the junction's target kept what it had.
  EXPECT_NE(std::wstring::npos, daclText(at(L"tree\\g.txt")).find(L"(A;ID;FR;;;BU)"));
  EXPECT_EQ(before, daclText(at(L"target\\f.txt")));
  EXPECT_EQ(targetBefore, daclText(at(L"target")));
  // Without this, the unchanged text could already contain the entry and prove nothing.
  EXPECT_EQ(std::wstring::npos, before.find(L"(A;ID;FR;;;BU)"));
}

} // namespace

namespace {

TEST_F(ReparseTest, AJunctionToItselfIsTheLinkWhenOpenedAsSuchAndLeadsNowhere) {
  // Setting the data does not follow the path, so a link may name itself.
  junction(at(L"self"), at(L"self"));
  EXPECT_NE(0u, GetFileAttributesW(at(L"self").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  // Two opens of the link itself name one file; an open through it finds nothing.
  BY_HANDLE_FILE_INFORMATION a, b;
  HANDLE first = keep(openLink(at(L"self"), FILE_READ_ATTRIBUTES));
  HANDLE second = keep(openLink(at(L"self"), FILE_READ_ATTRIBUTES));
  ASSERT_NE(INVALID_HANDLE_VALUE, first);
  ASSERT_NE(INVALID_HANDLE_VALUE, second);
  ASSERT_TRUE(GetFileInformationByHandle(first, &a));
  ASSERT_TRUE(GetFileInformationByHandle(second, &b));
  EXPECT_EQ(a.nFileIndexLow, b.nFileIndexLow);
  EXPECT_EQ(a.nFileIndexHigh, b.nFileIndexHigh);
  EXPECT_EQ(L"\\??\\" + at(L"self"), nameAt(getReparse(at(L"self")).data, 8));
  // Following self leads back to self without end, so no folder is ever reached in which x could
  // be made.
  EXPECT_NE(0u, errorOfHandle(CreateFileW(at(L"self\\x").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));
  // The link's handles are closed before the removal: a folder deleted while open can keep its
  // name until the last handle goes, and the exists check could still see it.
  for (HANDLE& h : open) CloseHandle(h);
  open.clear();
  ASSERT_TRUE(RemoveDirectoryW(at(L"self").c_str())) << GetLastError();
  EXPECT_FALSE(exists(at(L"self")));
}

} // namespace
