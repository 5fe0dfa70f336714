// ExclusiveTask, VSyncObject's failure, VLibrary, moduleName and the scope holders.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "base/runtime/exclusivetask.h"
#include "base/runtime/handleholder.h"
#include "base/runtime/modulename.h"
#include "base/runtime/syncobject.h"
#include "base/runtime/vexception.h"
#include "base/runtime/vlibrary.h"

namespace {

// Named kernel objects are visible to other processes, so the process id keeps two runs at the
// same time from sharing a mutex or an event.
std::wstring uniqueName(const wchar_t* base) {
  return std::wstring(L"base-test-") + base + L"-" + std::to_wstring(GetCurrentProcessId());
}

// Carries the name through the single pointer parameter of a thread routine.
struct Named {
  std::wstring name;
};

// Creates the mutex unowned and takes it by waiting. Because the thread ends without ReleaseMutex,
// Windows marks the mutex as abandoned, and the next wait that gets it returns WAIT_ABANDONED.
DWORD WINAPI takeAndEnd(LPVOID parameter) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, static_cast<Named*>(parameter)->name.c_str());
  DWORD result = WaitForSingleObject(mutex, INFINITE);
  // Ends owning it; the handle stays open so that the mutex outlives the thread.
  return result;
}

// Polls the mutex without blocking and returns the raw wait result as the exit code. If it gets
// the mutex it gives it back, so the probe leaves the ownership as it was. It has to run on its
// own thread, because a wait by the owner succeeds at once.
DWORD WINAPI tryToTake(LPVOID parameter) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, static_cast<Named*>(parameter)->name.c_str());
  DWORD result = WaitForSingleObject(mutex, 0);
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
  CloseHandle(mutex);
  return result;
}

// Gives Initialize 20 ms to get the mutex and reports a timeout as exit code 1.
DWORD WINAPI initializeBriefly(LPVOID parameter) {
  ExclusiveTask task;
  task.Initialize(static_cast<Named*>(parameter)->name, 20);
  return task.timedOut() ? 1 : 0;
}

// Returns the routine's result, which is the thread's exit code. The wait is bounded: a thread
// still running after 10 seconds gives STILL_ACTIVE (259), which matches none of the expected
// results.
DWORD runAndWait(LPTHREAD_START_ROUTINE routine, Named& named) {
  HANDLE thread = CreateThread(nullptr, 0, routine, &named, 0, nullptr);
  WaitForSingleObject(thread, 10000);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  return code;
}

} // namespace

TEST(ExclusiveTask, TakesOverAMutexAbandonedByADeadOwnerAndHoldsItUntilItEnds) {
  Named named{uniqueName(L"abandoned")};
  ASSERT_EQ(WAIT_OBJECT_0, runAndWait(takeAndEnd, named));
  {
    ExclusiveTask task;
    task.Initialize(named.name, INFINITE);
    EXPECT_FALSE(task.timedOut());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), runAndWait(tryToTake, named));
  }
  // WAIT_OBJECT_0 and not WAIT_ABANDONED: the task released the mutex when it was destroyed, it
  // did not merely close its handle.
  EXPECT_EQ(WAIT_OBJECT_0, runAndWait(tryToTake, named));
}

TEST(ExclusiveTask, AWaitThatTimesOutOwnsNothing) {
  Named named{uniqueName(L"busy")};
  // TRUE makes this thread the owner from the start. The attempt below therefore runs on another
  // thread, where the mutex is really busy.
  HANDLE held = CreateMutexW(nullptr, TRUE, named.name.c_str());
  {
    Named copy = named;
    HANDLE thread = CreateThread(nullptr, 0, initializeBriefly, &copy, 0, nullptr);
    WaitForSingleObject(thread, 10000);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(1u, code);
    CloseHandle(thread);
  }
  ReleaseMutex(held);
  CloseHandle(held);
}

TEST(ExclusiveTask, ANameThatCannotBeAMutexRaisesWithTheName) {
  std::wstring name = uniqueName(L"event");
  // Events and mutexes share one namespace, so creating a mutex under the name of an existing
  // event fails with ERROR_INVALID_HANDLE.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ExclusiveTask task;
  try {
    task.Initialize(name, 0);
    FAIL() << "no exception";
  } catch (const vosexception& e) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), e.code());
    EXPECT_NE(std::wstring::npos, e.messageText().find(L" at create mutex " + name)) << e.messageText();
    ASSERT_EQ(1u, e.locations().size());
    EXPECT_EQ("ExclusiveTask::Initialize", e.locations()[0].function);
  }
  CloseHandle(event);
}

TEST(VSyncObject, AFailedWaitRaisesWithTheWaitsError) {
  try {
    // The test counts on this value not being an open handle in the process, so that the wait
    // fails at once and does not time out.
    VSyncObject::waitForSingleObject(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7ff0)), 0);
    FAIL() << "no exception";
  } catch (const vosexception& e) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), e.code());
    EXPECT_NE(std::wstring::npos, e.messageText().find(L" at Wait for single object")) << e.messageText();
    EXPECT_EQ("VSyncObject::waitForSingleObject", e.locations().at(0).function);
  }
}

TEST(VLibrary, AModuleThatCannotBeLoadedRaisesWithItsName) {
  VLibrary library;
  try {
    library.load(L"no-such-module-here.dll");
    FAIL() << "no exception";
  } catch (const vosexception& e) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), e.code());
    EXPECT_NE(std::wstring::npos, e.messageText().find(L" at LoadLibrary(no-such-module-here.dll)")) << e.messageText();
    EXPECT_EQ("VLibrary::load", e.locations().at(0).function);
  }
  // A failed load leaves neither a module nor a name behind.
  EXPECT_EQ(nullptr, library.module());
  EXPECT_TRUE(library.name().empty());
  VLibrary::unload(nullptr); // nothing to do
}

TEST(VLibrary, ALoadedModuleKeepsItsNameAndKnowsItsFile) {
  VLibrary library;
  library.load(L"kernel32.dll");
  ASSERT_NE(nullptr, library.module());
  EXPECT_EQ(L"kernel32.dll", library.name());
  std::wstring file = library.fileName();
  // The path comes back in whatever case the system uses, so it is lowered before the search.
  for (auto& c : file) c = static_cast<wchar_t>(towlower(c));
  EXPECT_NE(std::wstring::npos, file.find(L"\\kernel32.dll")) << file;
  // A second load lets the first module go and keeps the new name.
  library.load(L"kernel32.dll");
  EXPECT_EQ(L"kernel32.dll", library.name());
}

TEST(ModuleName, TheProgramsOwnFileIsAFullPath) {
  std::wstring name = moduleName(nullptr);
  ASSERT_FALSE(name.empty());
  EXPECT_NE(std::wstring::npos, name.find(L"base_tests")) << name;
  EXPECT_EQ(L'\\', name[2]) << name; // a drive path: X:\...
}

TEST(HandleHolder, ClosesWhatItHoldsOnceAndForgetsWhatItReleases) {
  std::wstring name = uniqueName(L"held");
  {
    HandleHolder holder(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(holder.valid());
  }
  // Clears the last error, so that the code checked below can only come from OpenEventW.
  SetLastError(0);
  // A named event disappears with its last handle, so failing to open it proves that the holder
  // closed its own.
  EXPECT_EQ(nullptr, OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

  HANDLE kept = nullptr;
  {
    HandleHolder holder(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    kept = holder.release();
    EXPECT_FALSE(holder.valid());
  }
  // The open works only because the released handle still keeps the event alive after the holder
  // has gone. From release on, closing it is the caller's task.
  HANDLE again = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  EXPECT_NE(nullptr, again);
  CloseHandle(again);
  CloseHandle(kept);
  HandleHolder invalid(INVALID_HANDLE_VALUE);
  // INVALID_HANDLE_VALUE, which CreateFileW returns on failure, counts as holding nothing,
  // although it is not null.
  EXPECT_FALSE(invalid.valid());
}
