// Events, mutexes and waits: reset modes, ownership and abandonment, waits on several objects,
// named objects and APCs in alertable waits.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Named objects of concurrently running tests must not meet (under Wine they share a namespace).
std::wstring uniqueName(const wchar_t* base) {
  // The process id separates test processes, while the base separates the tests within one. Two
  // tests that shared a base could meet each other's objects.
  return std::wstring(L"winsim-test-") + base + L"-" + std::to_wstring(GetCurrentProcessId());
}

// Takes the mutex and ends without releasing it, which leaves it abandoned. The wait result
// becomes the exit code, so the creator can see whether this thread got the mutex normally, as
// WAIT_OBJECT_0, or as already abandoned.
DWORD WINAPI takeMutexAndEnd(LPVOID mutex) {
  return WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
}

// The delay gives the creator time to enter its wait, so that the signal ends a wait in progress
// and does not merely precede it.
DWORD WINAPI setEventSoon(LPVOID event) {
  Sleep(30);
  SetEvent(static_cast<HANDLE>(event));
  return 0;
}

// Filled by recordApc: the thread it last ran on and how often it ran. It has no lock, so read it
// on the thread that runs the APCs or after that thread has ended.
struct ApcLog {
  DWORD ranOn = 0;
  int calls = 0;
};

// The log's address travels as the APC's integer argument, so the log has to stay alive until the
// queued call has run.
void NTAPI recordApc(ULONG_PTR data) {
  auto* log = reinterpret_cast<ApcLog*>(data);
  log->ranOn = GetCurrentThreadId();
  ++log->calls;
}

// Shared between a test and its sleeping thread. The thread sets ready just before it waits, and
// result holds what ended the wait.
struct AlertableSleeper {
  HANDLE ready;
  DWORD result = 0;
  DWORD elapsed = 0;
};

// Sleeps without a limit, so nothing but an APC can end the sleep; the result is then
// WAIT_IO_COMPLETION.
DWORD WINAPI sleepAlertably(LPVOID parameter) {
  auto* s = static_cast<AlertableSleeper*>(parameter);
  SetEvent(s->ready);
  s->result = SleepEx(INFINITE, TRUE);
  return 0;
}

// The same check through a wait on an object. The event is never set, so the wait ends by an APC
// or, if none arrives, with WAIT_TIMEOUT after ten seconds.
DWORD WINAPI waitAlertably(LPVOID parameter) {
  auto* s = static_cast<AlertableSleeper*>(parameter);
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetEvent(s->ready);
  s->result = WaitForSingleObjectEx(never, 10000, TRUE);
  CloseHandle(never);
  return 0;
}

// The initial -1 tells "the routine never ran" apart from "the routine ran and saw no calls".
struct StartApc {
  ApcLog log;
  int callsSeenByRoutine = -1;
};

// Copies the count as its first act, so the copy shows which APCs ran before the routine began.
DWORD WINAPI countApcsAtStart(LPVOID parameter) {
  auto* s = static_cast<StartApc*>(parameter);
  s->callsSeenByRoutine = s->log.calls;
  return 0;
}

} // namespace

TEST(Events, ManualResetStaysSignalledAutoResetReleasesOneWait) {
  struct Case {
    BOOL manual;
    // What a second wait must give: a manual-reset event stays signalled, whereas an auto-reset
    // event has spent its signal on the first wait.
    DWORD secondWait;
  } cases[] = {{TRUE, WAIT_OBJECT_0}, {FALSE, static_cast<DWORD>(WAIT_TIMEOUT)}};
  for (const auto& c : cases) {
    // Created signalled, so the first wait succeeds at once for both kinds.
    HANDLE event = CreateEventW(nullptr, c.manual, TRUE, nullptr);
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
    EXPECT_EQ(c.secondWait, WaitForSingleObject(event, 0));
    // Needed for the manual-reset case, which is still signalled here; for the auto-reset one it
    // changes nothing and must still succeed.
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 10));
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(SetEvent(event)); // setting twice is still one signal
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
    // For the auto-reset event this shows that signals are not counted: two SetEvent calls release
    // one wait, and the second wait times out.
    EXPECT_EQ(c.secondWait, WaitForSingleObject(event, 0));
    CloseHandle(event);
  }
}

TEST(Events, AWaitEndsWhenAnotherThreadSetsTheEvent) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, setEventSoon, event, 0, nullptr);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));
  // Waits for the setter to finish before the event it uses is closed.
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
  CloseHandle(event);
}

TEST(Events, SetAndResetNeedAnEvent) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  SetLastError(0);
  // The handle is valid but names a mutex, and the error is the same one that the unknown handle
  // gives below.
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  SetLastError(0);
  EXPECT_FALSE(ResetEvent(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7ff0))));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  CloseHandle(mutex);
}

TEST(NamedObjects, CreatingAnExistingNameOpensItAndSaysSo) {
  std::wstring name = uniqueName(L"event");
  // A leftover error value makes it visible that creating a new named object sets the last error
  // to ERROR_SUCCESS. Callers rely on that to tell a new object from an existing one.
  SetLastError(ERROR_ACCESS_DENIED);
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  // The second creation's reset mode and state are ignored: it is the same event.
  HANDLE second = CreateEventW(nullptr, FALSE, TRUE, name.c_str());
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // Had the second creation's arguments counted, the event would be signalled and this wait would
  // succeed.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(second, 0));
  HANDLE opened = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(nullptr, opened);
  ASSERT_TRUE(SetEvent(opened));
  // The signal was set through the opened handle, so seeing it here proves that the handles share
  // one event.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 0)); // manual reset, from the first creation
  for (HANDLE h : {first, second, opened}) CloseHandle(h);
}

TEST(NamedObjects, ANameIsGoneWhenItsLastHandleCloses) {
  std::wstring name = uniqueName(L"gone");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(nullptr, mutex);
  HANDLE again = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(nullptr, again);
  CloseHandle(mutex);
  // The name lives as long as any handle to the object is open, so both the creating and the
  // opened handle have to go before the next open can fail.
  CloseHandle(again);
  SetLastError(0);
  EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  // A new creation makes a new object, not an existing one.
  HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(nullptr, fresh);
  // The old name belonged to a mutex. Creating an event under it works because nothing of the
  // mutex is left to clash with.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  CloseHandle(fresh);
}

TEST(NamedObjects, ADuplicateKeepsTheNameAliveAndClosingTheSourceDropsIt) {
  std::wstring name = uniqueName(L"duplicated");
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(event);
  HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(nullptr, opened); // the duplicate still holds it
  // The handle opened for the check has to be closed too, or it would keep the name alive through
  // the rest of the test.
  CloseHandle(opened);
  HANDLE moved = nullptr;
  // Moves the handle: a new one is made and copy is closed by the same call, so copy must not be
  // closed again.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &moved, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  CloseHandle(moved);
  // No handle is left once the moved one is closed: the source went with the duplication.
  SetLastError(0);
  EXPECT_EQ(nullptr, OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(NamedObjects, ANameHeldByAnotherTypeIsAnInvalidHandle) {
  std::wstring name = uniqueName(L"typed");
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(nullptr, event);
  SetLastError(0);
  // Object types share one set of names. A name in use by an event is refused with
  // ERROR_INVALID_HANDLE, both when creating and when opening a mutex, and not reported as
  // existing or missing.
  EXPECT_EQ(nullptr, CreateMutexW(nullptr, FALSE, name.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  SetLastError(0);
  EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  CloseHandle(event);
}

TEST(NamedObjects, OpeningANameThatNobodyMadeFails) {
  std::wstring name = uniqueName(L"nobody");
  SetLastError(0);
  EXPECT_EQ(nullptr, OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(Mutexes, TheOwnerReentersAndMustReleaseAsOftenAsItTook) {
  // The creator owns the mutex from the start, which counts as one. The two waits below raise the
  // count to three, so three releases are needed.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(nullptr, mutex);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));

  // Starts a thread that tries to take the mutex and returns that thread's wait result, or
  // WAIT_TIMEOUT if it is still blocked after 100 ms.
  auto otherGets = [&] {
    HANDLE thread = CreateThread(nullptr, 0, takeMutexAndEnd, mutex, 0, nullptr);
    DWORD waited = WaitForSingleObject(thread, 100);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return waited == WAIT_OBJECT_0 ? code : static_cast<DWORD>(WAIT_TIMEOUT);
  };
  ASSERT_TRUE(ReleaseMutex(mutex));
  ASSERT_TRUE(ReleaseMutex(mutex));
  // The attempt has to come from another thread, since the owner's own wait would succeed again
  // and merely raise the count.
  HANDLE waiter = CreateThread(nullptr, 0, takeMutexAndEnd, mutex, 0, nullptr);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(waiter, 50)); // still held once
  ASSERT_TRUE(ReleaseMutex(mutex));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(waiter, 5000));
  DWORD code = 0;
  GetExitCodeThread(waiter, &code);
  // A proper release came before this, so the waiter gets the mutex normally. It then ends while
  // owning it, which sets up the abandoned results below.
  EXPECT_EQ(WAIT_OBJECT_0, code);
  CloseHandle(waiter);
  // Every thread that ends owning the mutex leaves it abandoned for the next one.
  EXPECT_EQ(WAIT_ABANDONED, otherGets());
  EXPECT_EQ(WAIT_ABANDONED, otherGets());
  CloseHandle(mutex);
}

TEST(Mutexes, ReleasingAMutexThatIsNotOwnedFailsWithNotOwner) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  SetLastError(0);
  // A mutex without an owner gives the same error as one that belongs to somebody else.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), GetLastError());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
  ASSERT_TRUE(ReleaseMutex(mutex));
  SetLastError(0);
  // The wait and its release balance out, so one more release finds no ownership left.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), GetLastError());
  CloseHandle(mutex);
}

TEST(Mutexes, AnAbandonedMutexIsReportedOnceAndOwnedByTheWaiter) {
  // Runs once with an unnamed and once with a named mutex, as both must treat abandonment alike.
  for (bool named : {false, true}) {
    std::wstring name = uniqueName(L"abandoned");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, named ? name.c_str() : nullptr);
    HANDLE thread = CreateThread(nullptr, 0, takeMutexAndEnd, mutex, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
    CloseHandle(thread);
    // This event stays unsignalled, so the mutex at index 1 is what can end the wait. The result
    // must carry both the abandonment and that index: WAIT_ABANDONED_0 + 1.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[] = {event, mutex};
    EXPECT_EQ(WAIT_ABANDONED_0 + 1, WaitForMultipleObjects(2, both, FALSE, 1000)) << named;
    // The waiter owns it now.
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The abandonment was reported to the previous waiter, so the mutex is an ordinary one again.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(event);
    CloseHandle(mutex);
  }
}

TEST(Mutexes, AThreadWhoseFirstCallIsAReleaseIsToldItOwnsNothing) {
  for (bool named : {false, true}) {
    std::wstring name = uniqueName(L"first-call");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, named ? name.c_str() : nullptr);
    // Starts as TRUE so that the expected FALSE must come from the call.
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread other([&] {
      released = ReleaseMutex(mutex);
      // The last error belongs to the thread that made the call, so it is captured here; reading
      // it after the join would give the main thread's value.
      error = GetLastError();
    });
    other.join();
    EXPECT_FALSE(released);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), error);
    CloseHandle(mutex);
  }
}

TEST(Mutexes, CreatingAnExistingNamedMutexIgnoresTheInitialOwnership) {
  std::wstring name = uniqueName(L"owned");
  HANDLE first = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  // The mutex exists already, so the request for initial ownership is ignored. If it counted, the
  // owner would hold the mutex twice.
  HANDLE second = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // Ownership belongs to the thread and the mutex, not to a handle, so releasing through the
  // second handle undoes what the first creation took.
  ASSERT_TRUE(ReleaseMutex(second)); // one ownership, taken by the first creation
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(first));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), GetLastError());
  HANDLE thread = CreateThread(nullptr, 0, takeMutexAndEnd, first, 0, nullptr);
  // Another thread can take the mutex at once, which confirms that no ownership was left over.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
  CloseHandle(thread);
  CloseHandle(first);
  CloseHandle(second);
}

TEST(Waits, WaitForAnyAnswersTheLowestSignalledIndex) {
  HANDLE events[3];
  // Manual reset keeps each event signalled after a wait reports it, so the signals add up from
  // step to step.
  for (auto& e : events) e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForMultipleObjects(3, events, FALSE, 0));
  SetEvent(events[2]);
  EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, events, FALSE, 0));
  SetEvent(events[1]);
  // Events 1 and 2 are both signalled now, and the lower index is the answer although event 2 was
  // set earlier.
  EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(3, events, FALSE, INFINITE));
  for (auto& e : events) CloseHandle(e);
}

TEST(Waits, WaitForAllTakesNothingUntilEverythingIsSignalled) {
  HANDLE autoReset = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[] = {autoReset, manual};
  // The auto-reset event is signalled but the other is not. The wait must time out without
  // consuming the signal it already found.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForMultipleObjects(2, both, TRUE, 20));
  // The auto-reset event kept its signal through the failed wait.
  SetEvent(manual);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, TRUE, 0));
  // The successful wait took the auto-reset event's signal, so a further wait on it finds nothing.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(autoReset, 0));
  CloseHandle(autoReset);
  CloseHandle(manual);
}

TEST(Waits, BadArgumentsFailTheWait) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7ff0));
  struct Case {
    DWORD count;
    HANDLE second;
    DWORD error;
  } cases[] = {{0, event, ERROR_INVALID_PARAMETER},
               {MAXIMUM_WAIT_OBJECTS + 1, event, ERROR_INVALID_PARAMETER},
               {2, bogus, ERROR_INVALID_HANDLE}};
  // One element more than the limit, so that the case with too many handles still passes a fully
  // filled array.
  HANDLE handles[MAXIMUM_WAIT_OBJECTS + 1];
  for (const auto& c : cases) {
    for (auto& h : handles) h = event;
    handles[1] = c.second;
    SetLastError(0);
    // The event at index 0 is signalled, so a wait for any object could succeed at once. The bad
    // count or the bad second handle must fail the call all the same.
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(c.count, handles, FALSE, 0));
    EXPECT_EQ(c.error, GetLastError());
  }
  SetLastError(0);
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(bogus, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  CloseHandle(event);
}

TEST(Waits, AWaitOnTheOwnThreadTimesOut) {
  // A thread becomes signalled when it ends, so waiting for itself can only run out of time; an
  // infinite wait here would never return.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(GetCurrentThread(), 10));
}

TEST(Apcs, AnApcRunsInTheTargetThreadAndEndsItsAlertableWait) {
  using Routine = DWORD(WINAPI*)(LPVOID);
  // Both ways of waiting alertably, a sleep and a wait on an object, must behave the same.
  for (Routine routine : {static_cast<Routine>(sleepAlertably), static_cast<Routine>(waitAlertably)}) {
    AlertableSleeper sleeper{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, routine, &sleeper, 0, &id);
    // Ensures that the thread is running and about to wait before the APC is queued.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sleeper.ready, 5000));
    Sleep(20); // let it enter the wait
    ApcLog log;
    ASSERT_NE(0u, QueueUserAPC(recordApc, thread, reinterpret_cast<ULONG_PTR>(&log)));
    // The thread must have ended before the checks read sleeper and log, and before those locals
    // go out of scope.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
    EXPECT_EQ(static_cast<DWORD>(WAIT_IO_COMPLETION), sleeper.result);
    EXPECT_EQ(1, log.calls);
    // The APC has to run on the thread it was queued to, not on the one that queued it.
    EXPECT_EQ(id, log.ranOn);
    CloseHandle(thread);
    CloseHandle(sleeper.ready);
  }
}

TEST(Apcs, QueuedApcsWaitForAnAlertableWaitAndAllRunAtItsStart) {
  ApcLog log;
  // Queued to the calling thread itself, so nothing runs until this thread waits alertably. The
  // next line queues a second call, to show that one wait runs both.
  ASSERT_NE(0u, QueueUserAPC(recordApc, GetCurrentThread(), reinterpret_cast<ULONG_PTR>(&log)));
  ASSERT_NE(0u, QueueUserAPC(recordApc, GetCurrentThread(), reinterpret_cast<ULONG_PTR>(&log)));
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Neither a plain wait nor a plain sleep runs them.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 10));
  // SleepEx with FALSE is not alertable: it sleeps its full time, returns 0 and leaves the APCs
  // queued.
  EXPECT_EQ(0u, SleepEx(10, FALSE));
  EXPECT_EQ(0, log.calls);
  // A signalled object satisfies even an alertable wait before the APCs.
  SetEvent(event);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObjectEx(event, 0, TRUE));
  EXPECT_EQ(0, log.calls);
  // A wait that would time out runs them all, and returns for them.
  ResetEvent(event);
  EXPECT_EQ(static_cast<DWORD>(WAIT_IO_COMPLETION), WaitForSingleObjectEx(event, 0, TRUE));
  EXPECT_EQ(2, log.calls);
  // The queue is empty now, so the same alertable wait goes back to timing out, and the alertable
  // sleep below returns 0.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObjectEx(event, 0, TRUE));
  EXPECT_EQ(0u, SleepEx(0, TRUE));
  ASSERT_NE(0u, QueueUserAPC(recordApc, GetCurrentThread(), reinterpret_cast<ULONG_PTR>(&log)));
  // Even a sleep of zero length runs a pending APC when it is alertable, and the return value
  // changes from 0 to WAIT_IO_COMPLETION.
  EXPECT_EQ(static_cast<DWORD>(WAIT_IO_COMPLETION), SleepEx(0, TRUE));
  EXPECT_EQ(3, log.calls);
  CloseHandle(event);
}

TEST(Apcs, AnApcQueuedBeforeAThreadStartsRunsBeforeItsRoutine) {
  StartApc start;
  DWORD id = 0;
  // Suspended at creation, so that the APC is certain to be in the queue before the thread begins.
  HANDLE thread = CreateThread(nullptr, 0, countApcsAtStart, &start, CREATE_SUSPENDED, &id);
  ASSERT_NE(0u, QueueUserAPC(recordApc, thread, reinterpret_cast<ULONG_PTR>(&start.log)));
  ResumeThread(thread);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
  // The routine makes no alertable wait, so a count of 1 at its first statement means that the
  // thread's start itself ran the queued APC.
  EXPECT_EQ(1, start.callsSeenByRoutine);
  EXPECT_EQ(id, start.log.ranOn);
  CloseHandle(thread);
}

TEST(Apcs, QueueingNeedsAThreadHandle) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ApcLog log;
  SetLastError(0);
  // An event handle is valid but cannot take an APC: the call returns 0 with ERROR_INVALID_HANDLE.
  EXPECT_EQ(0u, QueueUserAPC(recordApc, event, reinterpret_cast<ULONG_PTR>(&log)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  CloseHandle(event);
}
