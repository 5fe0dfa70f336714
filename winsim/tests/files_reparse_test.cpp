// Reading the reparse data of entries that carry none, as Windows answers it.
#include "files_reparse.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

using namespace filestest;

namespace {

TEST_F(ReparseTest, PlainEntriesHaveNoReparseData) {
  ASSERT_TRUE(CreateDirectoryW(at(L"folder").c_str(), nullptr));
  write(at(L"file"), "x");
  for (const std::wstring& path : {at(L"folder"), at(L"file")}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    // getReparse sets the high half of the error when the open fails, so the bare code shows that
    // the control itself gave this answer.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT), getReparse(path).error);
    EXPECT_EQ(0u, GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  }
}

} // namespace

namespace {

// The buffer's fields sit where the documented layout puts them, on both builds.
TEST(ReparseBuffer, FieldsFollowTheMountPointLayout) {
  // The substitute name has 8 characters and the print name 4, so the buffer takes 16 + 16 + 2 + 8
  // + 2 = 44 bytes and its length field says 36.
  const Bytes bytes = mountPoint(L"\\??\\C:\\t", L"C:\\t");
  const auto* rdb = reinterpret_cast<const REPARSE_DATA_BUFFER*>(bytes.data());
  EXPECT_EQ(static_cast<ULONG>(IO_REPARSE_TAG_MOUNT_POINT), rdb->ReparseTag);
  EXPECT_EQ(bytes.size() - REPARSE_DATA_BUFFER_HEADER_SIZE, rdb->ReparseDataLength);
  const auto& mp = rdb->MountPointReparseBuffer;
  EXPECT_EQ(16u, reinterpret_cast<const unsigned char*>(mp.PathBuffer) - bytes.data());
  // Offsets and lengths are in bytes, PathBuffer counts 16-bit units, hence the halving: the print
  // name starts at byte 18, unit 9.
  const std::wstring substitute(mp.PathBuffer + mp.SubstituteNameOffset / 2,
                                mp.PathBuffer + (mp.SubstituteNameOffset + mp.SubstituteNameLength) / 2);
  const std::wstring print(mp.PathBuffer + mp.PrintNameOffset / 2,
                           mp.PathBuffer + (mp.PrintNameOffset + mp.PrintNameLength) / 2);
  EXPECT_EQ(L"\\??\\C:\\t", substitute);
  EXPECT_EQ(L"C:\\t", print);
  // The symbolic link form has a 4-byte Flags field before its names, so they start at 20.
  EXPECT_EQ(20u, reinterpret_cast<const unsigned char*>(rdb->SymbolicLinkReparseBuffer.PathBuffer) - bytes.data());
}

} // namespace
