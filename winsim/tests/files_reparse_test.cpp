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
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT), getReparse(path).error);
    EXPECT_EQ(0u, GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  }
}

} // namespace
