// Moving and copying onto temporary names, and the single-file copy: what lands where, what stays,
// and the failures that end at once.
#include <gtest/gtest.h>

#include "base/fs/longpath.h"
#include "dirwarden/fileops/tempname.h"
#include "dirwarden/fileops/transfer.h"
#include "transferfixture.h"

#include <windows.h>

#include <set>
#include <stdexcept>
#include <string>

namespace {

using transferfixture::names;
using transferfixture::narrow;
using transferfixture::readFile;
using TempNameTransfer = transferfixture::TransferTest;

// The text before the system's own text of the code.
std::string failureText(const std::wstring& what, const std::wstring& from, const std::wstring& to, DWORD code) {
  // For a missing source this ends in "): (2) ". Callers look for it at position 0, so the message
  // must begin with it, and the system's wording after it is not compared.
  return narrow(what + L" (" + from + L") to (" + to + L"): (") + std::to_string(code) + ") ";
}

// Four rounds, move and copy each with and without a prefix. They share one source file, so each
// round has to undo its own work before the next starts.
TEST_F(TempNameTransfer, MoveAndCopyLandUnderAFreshNameInTheFolder) {
  for (const bool move : {true, false}) {
    for (const std::wstring prefix : {L"log", L""}) {
      SCOPED_TRACE(narrow((move ? L"move " : L"copy ") + prefix));
      // Source and folder are taken relative to the base.
      const std::wstring made = move ? moveToTempName(folder.path(), L"src\\a.txt", L"dst", prefix, 15)
                                     : copyToTempName(folder.path(), L"src\\a.txt", L"dst", prefix, 15);
      // The result is a full path although the folder was passed as the relative "dst", so the
      // expected start is resolved too.
      const std::wstring inFolder = resolvePath(std::wstring(), target()) + L"\\";
      ASSERT_EQ(inFolder, made.substr(0, inFolder.size()));
      const std::wstring name = made.substr(inFolder.size());
      const std::wstring head = prefix.empty() ? L"{" : L"{log-";
      // 37 is the GUID's 36 characters plus the closing brace: 38 in all without a prefix, 42 with
      // "log".
      EXPECT_EQ(head.size() + 37, name.size()) << narrow(name);
      EXPECT_EQ(head, name.substr(0, head.size()));
      EXPECT_EQ(L'}', name.back());
      EXPECT_EQ("alpha", readFile(made));
      // A copy keeps the source and a move takes it away.
      EXPECT_EQ(!move, FsTestFolder::exists(source()));
      EXPECT_EQ(std::set<std::wstring>{name}, names(target()));
      // Back to the start for the next round.
      ASSERT_TRUE(move ? MoveFileW(made.c_str(), source().c_str()) : DeleteFileW(made.c_str()));
    }
  }
}

TEST_F(TempNameTransfer, MissingSourceFailsAndLeavesTheFolderEmpty) {
  const std::wstring missing = folder / L"src\\missing.txt";
  try {
    moveToTempName(std::wstring(), missing, target(), L"log", 15);
    ADD_FAILURE() << "moved";
  } catch (const std::runtime_error& e) {
    // The move reports the target folder as its destination, not the temporary name it tried.
    EXPECT_EQ(0u, std::string(e.what()).find(failureText(L"Unable to move", missing, target(), ERROR_FILE_NOT_FOUND)))
        << e.what();
  }
  try {
    copyToTempName(std::wstring(), missing, target(), L"log", 15);
    ADD_FAILURE() << "copied";
  } catch (const std::runtime_error& e) {
    // The copy names the new file it was to fill.
    EXPECT_EQ(0u, std::string(e.what()).find(narrow(L"Unable to copy (" + missing + L") to (" + target() + L"\\{log-")))
        << e.what();
    // The GUID in the middle of the message can't be predicted, so the text before it and the text
    // after it are checked apart. 2 is ERROR_FILE_NOT_FOUND.
    EXPECT_NE(std::string::npos, std::string(e.what()).find("}): (2) ")) << e.what();
  }
  // The empty file made for the copy went with the failure.
  EXPECT_TRUE(names(target()).empty());
}

// The source and folder are valid here, so the prefix alone causes the failure. The unchanged
// source and the empty folder show that a refusal leaves nothing half done, not even the empty
// file a copy starts with.
TEST_F(TempNameTransfer, RefusedPrefixMovesAndCopiesNothing) {
  EXPECT_THROW(moveToTempName(folder.path(), L"src\\a.txt", L"dst", L"..\\..", 15), std::runtime_error);
  EXPECT_THROW(copyToTempName(folder.path(), L"src\\a.txt", L"dst", L"x:y", 15), std::runtime_error);
  EXPECT_EQ("alpha", readFile(source()));
  EXPECT_TRUE(names(target()).empty());
}

TEST_F(TempNameTransfer, CopyFileWithRetryReplacesTheDestination) {
  FsTestFolder::writeFile(folder / L"dst\\b.txt", "old content");
  // With 0 attempts the copy is still made once. The old content is longer than "alpha", so the
  // comparison below would also catch a leftover tail.
  copyFileWithRetry(source(), folder / L"dst\\b.txt", 0);
  EXPECT_EQ("alpha", readFile(folder / L"dst\\b.txt"));

  const std::wstring missing = folder / L"src\\missing.txt";
  try {
    // Here the caller chose the destination, so the whole start of the message is known and can be
    // compared in one piece.
    copyFileWithRetry(missing, folder / L"dst\\c.txt", 15);
    ADD_FAILURE() << "copied";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(0u, std::string(e.what()).find(
                      failureText(L"Unable to copy", missing, folder / L"dst\\c.txt", ERROR_FILE_NOT_FOUND)))
        << e.what();
  }
}

// For any of these codes the answer must be false, which tells a caller that trying again is
// pointless. NO_ERROR is among them: without a failure there is nothing to repair.
TEST(RepairAccessForMove, OnlyAnAccessDenialIsRepaired) {
  for (const DWORD code :
       {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_SHARING_VIOLATION}, DWORD{ERROR_ALREADY_EXISTS}, DWORD{NO_ERROR}}) {
    EXPECT_FALSE(repairAccessForMove(L"C:\\nowhere\\a", L"C:\\nowhere\\b", code)) << code;
  }
}

} // namespace
