// Copy and move of files and folder trees on one volume: merging into existing folders, the
// non-recursive copy, the one-step rename, hard links, and the failures' classes and texts.
#include "dirwarden/fileops/directorycontent.h"
#include "dirwarden/fileops/transfer.h"
#include "dirwarden/tests/treefixture.h"

#include "base/fs/longpath.h"
#include "base/runtime/runtimeerrors.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using treefixture::kFolder;
using treefixture::narrow;
using treefixture::readTree;
using treefixture::Tree;

class CopyMove : public treefixture::TreeTest {};

const Tree kSource = {{L"a.txt", "new a"},     {L"sub", kFolder},          {L"sub\\b.txt", "b"},
                      {L"sub\\deep", kFolder}, {L"sub\\deep\\c.txt", "c"}, {L"empty", kFolder}};
const Tree kExisting = {{L"a.txt", "old a"}, {L"keep.txt", "k"}, {L"sub", kFolder}, {L"sub\\other.txt", "o"}};
const Tree kMerged = {{L"a.txt", "new a"},        {L"keep.txt", "k"},       {L"sub", kFolder},
                      {L"sub\\b.txt", "b"},       {L"sub\\other.txt", "o"}, {L"sub\\deep", kFolder},
                      {L"sub\\deep\\c.txt", "c"}, {L"empty", kFolder}};

TEST_F(CopyMove, CopyMergesIntoAnExistingFolderAndReplacesFilesOfTheSameName) {
  treefixture::makeTree(at(L"src"), kSource);
  treefixture::makeTree(at(L"dst"), kExisting);
  DirectoryContent(at(L"src")).copyTo(at(L"dst"), 0, true);
  EXPECT_EQ(kMerged, readTree(at(L"dst")));
  EXPECT_EQ(kSource, readTree(at(L"src")));
}

TEST_F(CopyMove, CopyWithoutRecursionCreatesTheDestinationWithEmptyChildFolders) {
  treefixture::makeTree(at(L"src"), kSource);
  DirectoryContent(at(L"src")).copyTo(at(L"new"), 0, false);
  EXPECT_EQ((Tree{{L"a.txt", "new a"}, {L"sub", kFolder}, {L"empty", kFolder}}), readTree(at(L"new")));
}

TEST_F(CopyMove, CopyIntoAFileFailsAndStopsAtTheFirstFailure) {
  treefixture::makeTree(at(L"src"), kSource);
  ASSERT_TRUE(treefixture::writeFile(at(L"file"), "x"));
  try {
    DirectoryContent(at(L"src")).copyTo(at(L"file"), 0, true);
    ADD_FAILURE() << "copied into a file";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ("Path (" + narrow(at(L"file")) + ") is a file", std::string(e.what()));
  }
  EXPECT_EQ("x", treefixture::readFile(at(L"file")));
}

TEST_F(CopyMove, MoveToANewPathOnTheSameVolumeIsOneRename) {
  treefixture::makeTree(at(L"src"), kSource);
  DirectoryContent(at(L"src")).moveTo(at(L"moved"));
  EXPECT_EQ(kSource, readTree(at(L"moved")));
  EXPECT_FALSE(treefixture::exists(at(L"src")));
}

TEST_F(CopyMove, MoveOntoAnExistingFolderMergesAndRemovesTheSource) {
  treefixture::makeTree(at(L"src"), kSource);
  treefixture::makeTree(at(L"dst"), kExisting);
  DirectoryContent(at(L"src")).moveTo(at(L"dst"));
  EXPECT_EQ(kMerged, readTree(at(L"dst")));
  EXPECT_FALSE(treefixture::exists(at(L"src")));
}

template <typename Expected>
void expectFailure(const std::function<void()>& work, const std::string& text) {
  try {
    work();
    ADD_FAILURE() << "no failure, expected " << text;
  } catch (const Expected& e) {
    EXPECT_EQ(text, std::string(e.what()).substr(0, text.size())) << e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "another failure: " << e.what();
  }
}

TEST_F(CopyMove, FileMovesReplaceOnlyWhenAskedAndNameThePathsWithoutTheLongPrefix) {
  ASSERT_TRUE(treefixture::writeFile(at(L"a"), "a"));
  ASSERT_TRUE(treefixture::writeFile(at(L"b"), "b"));
  const std::wstring longA = L"\\\\?\\" + at(L"a");
  const std::string a = narrow(at(L"a")), b = narrow(at(L"b")), missing = narrow(at(L"missing"));
  expectFailure<RunTime::AlreadyExistsException>([&] { moveFileWithRetry(longA, at(L"b"), 0, 15); },
                                                 "Unable to move (" + a + ") to (" + b + "): (183) ");
  expectFailure<RunTime::PathNotFoundException>([&] { moveFileWithRetry(at(L"missing"), at(L"c"), 0xB, 15); },
                                                "Unable to move (" + missing + ") to (" + narrow(at(L"c")) + "): (2) ");
  moveFileWithRetry(longA, at(L"b"), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH, 0);
  EXPECT_FALSE(treefixture::exists(at(L"a")));
  EXPECT_EQ("a", treefixture::readFile(at(L"b")));

  ASSERT_TRUE(CreateDirectoryW(at(L"folder").c_str(), nullptr));
  moveEntry(root, at(L"folder"), L"b", 15);
  EXPECT_EQ("a", treefixture::readFile(at(L"folder\\b")));
}

DWORD fileIndexLow(const std::wstring& path, DWORD& links) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) ADD_FAILURE() << GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  links = info.nNumberOfLinks;
  return info.nFileIndexLow;
}

TEST_F(CopyMove, HardLinkIsASecondNameOfTheSameFile) {
  ASSERT_TRUE(treefixture::writeFile(at(L"f.txt"), "data"));
  createHardLink(at(L"f.txt"), at(L"g.txt"), 15);
  DWORD linksF = 0, linksG = 0;
  EXPECT_EQ(fileIndexLow(at(L"f.txt"), linksF), fileIndexLow(at(L"g.txt"), linksG));
  EXPECT_EQ(2u, linksF);
  EXPECT_EQ("data", treefixture::readFile(at(L"g.txt")));

  // With bases, and an existing name that is not replaced.
  expectFailure<RunTime::AlreadyExistsException>(
      [&] { createHardLink(root, L"f.txt", root, L"g.txt", 0); },
      "Unable to create hard link from (" + narrow(at(L"f.txt")) + ") to (" + narrow(at(L"g.txt")) + "): (183) ");
}

} // namespace
