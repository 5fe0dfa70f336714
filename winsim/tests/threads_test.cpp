// Threads: start, exit codes, ids, thread handles, suspension, OpenThread and DuplicateHandle.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Exercises the thread calls by starting small routines and comparing what they leave behind with
// what the creating thread sees. A routine gets its input through the single pointer parameter, as
// a number, a handle or a struct on the creator's stack, and answers through its exit code or by
// writing to that memory. The creator therefore waits for the thread to end before it reads the
// results or lets the struct go out of scope. Manual-reset events hold some threads at a known
// point, so that their running state can be checked before they are released.
DWORD WINAPI returnParameter(LPVOID parameter) {
  return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(parameter));
}

// Passes the parameter to ExitThread, so a caller that sees 1 as the exit code knows that the
// thread went on past that call.
DWORD WINAPI exitEarly(LPVOID parameter) {
  ExitThread(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(parameter)));
  return 1; // never reached
}

// Blocks until the event is set and then ends with 7, a code that differs from both 0 and
// STILL_ACTIVE.
DWORD WINAPI waitForEvent(LPVOID parameter) {
  WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
  return 7;
}

DWORD WINAPI recordId(LPVOID parameter) {
  *static_cast<DWORD*>(parameter) = GetCurrentThreadId();
  return 0;
}

// Carries a handle into another thread and the id found there back out. The handle has to be a
// real one, since a pseudo-handle would be resolved against the thread that uses it.
struct Seen {
  HANDLE real;
  DWORD id;
};

DWORD WINAPI idOfHandle(LPVOID parameter) {
  auto* seen = static_cast<Seen*>(parameter);
  seen->id = GetThreadId(seen->real);
  return 0;
}

// Input and output of useSlot: the slot and the value to store go in, and what the slot held
// before and after the store comes out.
struct TlsArgs {
  DWORD slot;
  int* value;
  LPVOID before;
  LPVOID after;
};

// Reads the slot before writing it, which shows what a new thread finds in a slot that another
// thread has already filled.
DWORD WINAPI useSlot(LPVOID parameter) {
  auto* a = static_cast<TlsArgs*>(parameter);
  a->before = TlsGetValue(a->slot);
  TlsSetValue(a->slot, a->value);
  a->after = TlsGetValue(a->slot);
  return 0;
}

} // namespace

TEST(Threads, ExitCodeIsStillActiveUntilTheRoutineEndsThenItsResult) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, waitForEvent, release, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code);
  // The event is not set yet, so the short wait has to run out; this confirms by a second route
  // that the thread is still running.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 20));
  SetEvent(release);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(7u, code);
  // A thread handle stays signalled.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
  CloseHandle(thread);
  CloseHandle(release);
}

TEST(Threads, ReturnValueAndExitThreadGiveTheExitCode) {
  struct Case {
    LPTHREAD_START_ROUTINE routine;
    // The last case has its top bit set and checks that a full 32-bit code survives the trip
    // through the pointer-sized parameter and back.
    DWORD parameter;
  } cases[] = {{returnParameter, 0}, {returnParameter, 42}, {exitEarly, 99}, {exitEarly, 0xC0000005u}};
  for (const auto& c : cases) {
    HANDLE thread = CreateThread(nullptr, 64 * 1024, c.routine,
                                 reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(c.parameter)), 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
    // 1234 is none of the expected codes, so a call that succeeds without storing anything is
    // noticed.
    DWORD code = 1234;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(c.parameter, code);
    CloseHandle(thread);
  }
}

TEST(Threads, TheReportedIdIsTheThreadsOwn) {
  DWORD inside = 0;
  DWORD reported = 0;
  HANDLE thread = CreateThread(nullptr, 0, recordId, &inside, 0, &reported);
  ASSERT_NE(nullptr, thread);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
  EXPECT_NE(0u, reported);
  // The id is compared from three sides: the one CreateThread stored, the one the thread read for
  // itself, and the one looked up from the handle.
  EXPECT_EQ(reported, inside);
  EXPECT_EQ(reported, GetThreadId(thread));
  EXPECT_EQ(GetCurrentThreadId(), GetThreadId(GetCurrentThread()));
  CloseHandle(thread);
}

TEST(Threads, ASuspendedThreadRunsOnlyWhenResumed) {
  DWORD inside = 0;
  HANDLE thread = CreateThread(nullptr, 0, recordId, &inside, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(nullptr, thread);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 50));
  // Still 0 after the 50 ms wait, so the routine has not started. Thread ids are not 0, which
  // makes 0 usable as the mark for "not run".
  EXPECT_EQ(0u, inside);
  // ResumeThread returns the suspend count from before the call: 1 here, which drops to 0 and lets
  // the thread run.
  EXPECT_EQ(1u, ResumeThread(thread));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
  EXPECT_EQ(GetThreadId(thread), inside);
  // The thread has ended and its count is already 0, so there is nothing to resume and the
  // previous count is 0.
  EXPECT_EQ(0u, ResumeThread(thread));
  CloseHandle(thread);
}

TEST(Threads, OpenThreadGivesAHandleWithTheAskedRights) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, waitForEvent, release, 0, &id);
  ASSERT_NE(nullptr, thread);

  HANDLE full = OpenThread(THREAD_QUERY_INFORMATION | SYNCHRONIZE, FALSE, id);
  ASSERT_NE(nullptr, full);
  EXPECT_EQ(id, GetThreadId(full));
  // This handle may be waited on but not queried. The refusal below thus comes from the handle's
  // rights and not from the thread, which the other handle can query.
  HANDLE syncOnly = OpenThread(SYNCHRONIZE, FALSE, id);
  ASSERT_NE(nullptr, syncOnly);
  DWORD code = 0;
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeThread(syncOnly, &code));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());

  SetEvent(release);
  // Waiting through the handle with fewer rights shows that SYNCHRONIZE alone is enough to see the
  // thread end.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(syncOnly, 5000));
  ASSERT_TRUE(GetExitCodeThread(full, &code));
  EXPECT_EQ(7u, code);
  for (HANDLE h : {full, syncOnly, thread, release}) CloseHandle(h);
}

TEST(Threads, OpenThreadOfNoThreadFailsWithInvalidParameter) {
  SetLastError(0);
  EXPECT_EQ(nullptr, OpenThread(THREAD_ALL_ACCESS, FALSE, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(Threads, DuplicatingTheThreadPseudoHandleNamesTheThreadForOthers) {
  HANDLE real = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &real, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  ASSERT_NE(nullptr, real);
  // GetCurrentThread returns a constant pseudo-handle, so the duplicate must be a different value
  // that refers to this thread from anywhere in the process.
  ASSERT_NE(GetCurrentThread(), real);
  EXPECT_EQ(GetCurrentThreadId(), GetThreadId(real));

  // In another thread, the pseudo-handle would name that thread; the duplicate still names this one.
  Seen seen{real, 0};
  HANDLE other = CreateThread(nullptr, 0, idOfHandle, &seen, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(other, 5000));
  EXPECT_EQ(GetCurrentThreadId(), seen.id);
  CloseHandle(other);
  CloseHandle(real);
}

TEST(Threads, ADuplicatedThreadHandleIsSignalledWhenTheThreadEnds) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, waitForEvent, release, 0, nullptr);
  HANDLE copy = nullptr;
  // DUPLICATE_CLOSE_SOURCE closes the original handle as part of the call. From here on copy is
  // the one handle to the thread, and thread must not be used or closed again.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  SetEvent(release);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(copy, 5000));
  CloseHandle(copy);
  CloseHandle(release);
}

TEST(Threads, ADuplicateWithFewerRightsIsRefusedWhatItLacks) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE waitOnly = nullptr;
  // With options 0 the requested access mask applies, so the copy gets SYNCHRONIZE and nothing
  // else; DUPLICATE_SAME_ACCESS would ignore the mask.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &waitOnly, SYNCHRONIZE, FALSE, 0));
  SetLastError(0);
  EXPECT_FALSE(SetEvent(waitOnly));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  ASSERT_TRUE(SetEvent(event));
  // Both handles refer to one event: the signal set through the full handle is seen through the
  // restricted one.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(waitOnly, 0));

  HANDLE modifyOnly = nullptr;
  ASSERT_TRUE(
      DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &modifyOnly, EVENT_MODIFY_STATE, FALSE, 0));
  SetLastError(0);
  // The event is signalled at this point, so WAIT_FAILED can be blamed on the missing SYNCHRONIZE
  // right and not on the event's state.
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(modifyOnly, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  for (HANDLE h : {event, waitOnly, modifyOnly}) CloseHandle(h);
}

TEST(Threads, DuplicatingAnInvalidHandleFails) {
  HANDLE copy = nullptr;
  SetLastError(0);
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7ff0)),
                               GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST(ThreadLocalStorage, SlotsHoldOneValuePerThreadAndReadNullAfterFree) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(TLS_OUT_OF_INDEXES, slot);
  int here = 0;
  int there = 0;
  ASSERT_TRUE(TlsSetValue(slot, &here));
  // Both results start as &here, a value that neither check accepts, so the thread must really
  // have overwritten them.
  TlsArgs args{slot, &there, &here, &here};
  HANDLE thread = CreateThread(nullptr, 0, useSlot, &args, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
  CloseHandle(thread);
  EXPECT_EQ(nullptr, args.before);
  EXPECT_EQ(&there, args.after);
  // A stored null and a failed read both return null, and the last error tells them apart. Seeding
  // it with an error makes the reset by a successful read visible.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(&here, TlsGetValue(slot));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError()); // success clears the last error

  ASSERT_TRUE(TlsFree(slot));
  SetLastError(0);
  EXPECT_FALSE(TlsFree(slot));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  DWORD again = TlsAlloc();
  ASSERT_NE(TLS_OUT_OF_INDEXES, again);
  // Whether or not the freed index is handed out again, a newly allocated slot must read as null
  // and not show the old &here.
  EXPECT_EQ(nullptr, TlsGetValue(again));
  TlsFree(again);
}

TEST(ThreadLocalStorage, AnIndexBeyondTheSlotsIsRefused) {
  SetLastError(0);
  EXPECT_EQ(nullptr, TlsGetValue(100000));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_FALSE(TlsSetValue(100000, nullptr));
}
