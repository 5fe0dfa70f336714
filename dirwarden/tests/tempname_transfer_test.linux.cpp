// The retries of the temporary-name moves and copies, counted at the file system's door: names
// taken by someone else between the test and the move, access denials that a repair lifts, and
// refusals no repair mends.
#include <gtest/gtest.h>

#include "base/fs/longpath.h"
#include "base/tests/fssecurity.linux.h"
#include "dirwarden/fileops/tempname.h"
#include "dirwarden/fileops/transfer.h"
#include "transferfixture.h"

#include <windows.h>

#include <dlfcn.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// While armed, every call is counted and the test's action runs first (another process taking the
// name, a DACL put back); the real call follows.
struct Door {
  bool armed = false;
  int calls = 0;
  std::function<void(const std::wstring& existing, const std::wstring& target)> before;
};
Door moves;
Door copies;
Door creations; // CREATE_NEW only

template <class Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void enter(Door& door, LPCWSTR existing, LPCWSTR target) {
  if (!door.armed) return;
  ++door.calls;
  if (door.before) door.before(existing != nullptr ? existing : L"", target != nullptr ? target : L"");
}

} // namespace

extern "C" BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  static const auto call = real<BOOL (*)(LPCWSTR, LPCWSTR, DWORD)>("MoveFileExW");
  enter(moves, existing, target);
  return call(existing, target, flags);
}

extern "C" BOOL WINAPI CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
  static const auto call = real<BOOL (*)(LPCWSTR, LPCWSTR, BOOL)>("CopyFileW");
  enter(copies, existing, target);
  return call(existing, target, failIfExists);
}

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                     DWORD disposition, DWORD flags, HANDLE templateFile) {
  static const auto call =
      real<HANDLE (*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)>("CreateFileW");
  if (disposition == CREATE_NEW) enter(creations, nullptr, name);
  return call(name, access, share, security, disposition, flags, templateFile);
}

namespace {

using transferfixture::names;
using transferfixture::narrow;
using transferfixture::readFile;

class TempNameRetry : public transferfixture::TransferTest {
protected:
  void TearDown() override {
    for (Door* door : {&moves, &copies, &creations}) *door = Door{};
  }
  // The first `times` calls through the door find their target taken by another process.
  static void takeTargets(Door& door, int times) {
    door.armed = true;
    door.before = [times](const std::wstring&, const std::wstring& target) mutable {
      if (times-- > 0) FsTestFolder::writeFile(target, "someone else's");
    };
  }
  // The first `times` calls find the source locked to SYSTEM alone again.
  static void lockSource(Door& door, int times) {
    door.armed = true;
    door.before = [times](const std::wstring& existing, const std::wstring&) mutable {
      if (times-- > 0) lock(existing);
    };
  }
  static void lock(const std::wstring& path) {
    storeOwnerSystem(path);
    storeDacl(path, kSystemOnly);
  }
};

std::string what(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no failure>";
}

std::string failureText(const std::wstring& verb, const std::wstring& from, const std::wstring& to, DWORD code) {
  return narrow(L"Unable to " + verb + L" (" + from + L") to (" + to + L"): (") + std::to_string(code) + ") ";
}

struct RetryCase {
  int attempts;
  int obstacles; // calls that meet a taken name or a locked source
  int calls;     // calls made in all
  bool done;
};
// At most attempts + 1 calls (attempts 0 counting as 1).
const RetryCase kRetryCases[] = {
    {3, 2, 3, true}, {3, 3, 4, true}, {3, 5, 4, false}, {0, 1, 2, true}, {0, 2, 2, false},
};

TEST_F(TempNameRetry, MoveTakesANewNameWhileTheOldOneIsTaken) {
  for (const RetryCase& c : kRetryCases) {
    SCOPED_TRACE(testing::Message() << "attempts " << c.attempts << ", taken " << c.obstacles);
    moves = Door{};
    takeTargets(moves, c.obstacles);
    std::wstring made;
    const std::string failure =
        what([&] { made = moveToTempName(std::wstring(), source(), target(), L"t", c.attempts); });
    moves.armed = false;
    EXPECT_EQ(c.calls, moves.calls);
    if (c.done) {
      EXPECT_EQ("<no failure>", failure);
      EXPECT_EQ("alpha", readFile(made));
      ASSERT_TRUE(MoveFileW(made.c_str(), source().c_str()));
    } else {
      EXPECT_EQ(0u, failure.find(failureText(L"move", source(), target(), ERROR_ALREADY_EXISTS))) << failure;
      EXPECT_EQ("alpha", readFile(source()));
    }
    // Only the other process's files are left.
    EXPECT_EQ(static_cast<std::size_t>(std::min(c.obstacles, c.calls)), names(target()).size());
    for (const std::wstring& name : names(target())) DeleteFileW((target() + L"\\" + name).c_str());
  }
}

TEST_F(TempNameRetry, CopyCreatesANewFileWhileTheNameIsTaken) {
  for (const RetryCase& c : kRetryCases) {
    SCOPED_TRACE(testing::Message() << "attempts " << c.attempts << ", taken " << c.obstacles);
    creations = Door{};
    copies = Door{true, 0, nullptr};
    takeTargets(creations, c.obstacles);
    std::wstring made;
    const std::string failure =
        what([&] { made = copyToTempName(std::wstring(), source(), target(), L"", c.attempts); });
    creations.armed = false;
    EXPECT_EQ(c.calls, creations.calls);
    EXPECT_EQ(c.done ? 1 : 0, copies.calls);
    if (c.done) {
      EXPECT_EQ("<no failure>", failure);
      EXPECT_EQ("alpha", readFile(made));
      ASSERT_TRUE(DeleteFileW(made.c_str()));
    } else {
      EXPECT_EQ(0u, failure.find(failureText(L"copy", source(), target(), ERROR_FILE_EXISTS))) << failure;
    }
    EXPECT_EQ(static_cast<std::size_t>(std::min(c.obstacles, c.calls)), names(target()).size());
    for (const std::wstring& name : names(target())) DeleteFileW((target() + L"\\" + name).c_str());
  }
}

TEST_F(TempNameRetry, CopyFileRepairsALockedSourceAtMostAttemptsTimes) {
  const std::wstring destination = folder / L"dst\\b.txt";
  for (const RetryCase& c : kRetryCases) {
    SCOPED_TRACE(testing::Message() << "attempts " << c.attempts << ", locked " << c.obstacles);
    copies = Door{};
    lockSource(copies, c.obstacles);
    const std::string failure = what([&] { copyFileWithRetry(source(), destination, c.attempts); });
    copies.armed = false;
    EXPECT_EQ(c.calls, copies.calls);
    if (c.done) {
      EXPECT_EQ("<no failure>", failure);
      EXPECT_EQ("alpha", readFile(destination));
      ASSERT_TRUE(DeleteFileW(destination.c_str()));
    } else {
      EXPECT_EQ(0u, failure.find(failureText(L"copy", source(), destination, ERROR_ACCESS_DENIED))) << failure;
      EXPECT_FALSE(FsTestFolder::exists(destination));
      // The repair is what lets the test read it again.
      ASSERT_TRUE(repairAccessForMove(source(), destination, ERROR_ACCESS_DENIED));
    }
  }
}

TEST_F(TempNameRetry, MoveRepairsASourceThatMayNotBeTouched) {
  // Locked to SYSTEM in a folder locked the same way, and read-only and hidden besides.
  ASSERT_TRUE(SetFileAttributesW(source().c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  lock(source());
  lock(folder / L"src");
  ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(source().c_str()));
  moves.armed = true;
  const std::wstring made = moveToTempName(std::wstring(), source(), target(), L"log", 15);
  moves.armed = false;
  EXPECT_EQ(2, moves.calls);
  EXPECT_EQ("alpha", readFile(made));
  EXPECT_EQ(0u, GetFileAttributesW(made.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(FsTestFolder::exists(source()));
}

TEST_F(TempNameRetry, RepairOfANewTargetGrantsListingOnItsFolder) {
  lock(target());
  EXPECT_TRUE(repairAccessForMove(source(), target() + L"\\new.txt", ERROR_ACCESS_DENIED));
  const std::wstring sddl = storedSddl(target());
  EXPECT_EQ(0u, sddl.find(L"O:BA")) << narrow(sddl);
  EXPECT_NE(std::wstring::npos, sddl.find(L"(A;OICI;CC;;;BA)")) << narrow(sddl);
  // FILE_LIST_DIRECTORY alone: the folder still takes no new entry from us.
  EXPECT_FALSE(CreateDirectoryW((target() + L"\\sub").c_str(), nullptr));
}

TEST_F(TempNameRetry, RefusalsOtherThanAccessDeniedEndAtOnce) {
  // The source held open without sharing its deletion, and a source that is not there.
  HANDLE held = CreateFileW(source().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  moves.armed = true;
  EXPECT_EQ(0u, what([&] {
                  moveToTempName(std::wstring(), source(), target(), L"", 15);
                }).find(failureText(L"move", source(), target(), ERROR_SHARING_VIOLATION)));
  EXPECT_EQ(1, moves.calls);
  CloseHandle(held);

  const std::wstring missing = folder / L"src\\missing.txt";
  moves.calls = 0;
  EXPECT_EQ(0u, what([&] {
                  moveToTempName(std::wstring(), missing, target(), L"", 15);
                }).find(failureText(L"move", missing, target(), ERROR_FILE_NOT_FOUND)));
  EXPECT_EQ(1, moves.calls);
  copies.armed = true;
  EXPECT_EQ(0u, what([&] {
                  copyFileWithRetry(missing, folder / L"dst\\b.txt", 15);
                }).find(failureText(L"copy", missing, folder / L"dst\\b.txt", ERROR_FILE_NOT_FOUND)));
  EXPECT_EQ(1, copies.calls);
  EXPECT_TRUE(names(target()).empty());
}

} // namespace
