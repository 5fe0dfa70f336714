// Cancellation of threads: asynchronous points in alertable waits, deferred points at their close,
// inherited deferral, and requests that find nothing to cancel.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "base/runtime/catchladder.h"
#include "base/runtime/executecontext.h"
#include "base/runtime/logger.h"
#include "base/runtime/syncobject.h"
#include "base/runtime/threadcancelation.h"
#include "base/runtime/vthread.h"

namespace {

// Runs a callable as the body of a thread. The tests capture their local variables by reference,
// so each test must wait for the thread to end before those variables go out of scope.
class LambdaThread : public VThread {
public:
  explicit LambdaThread(std::function<DWORD()> body) : m_body(std::move(body)) {}
  DWORD execute() override { return m_body(); }

private:
  std::function<DWORD()> m_body;
};

// Counts destructions, so that a test sees which scopes the unwinding ran.
struct Tracker {
  explicit Tracker(volatile LONG* counter) : counter(counter) {}
  ~Tracker() { InterlockedIncrement(counter); }
  volatile LONG* counter;
};

// Runs on the thread it was queued to. The APC's only parameter carries the event handle.
void NTAPI signalEvent(ULONG_PTR event) {
  SetEvent(reinterpret_cast<HANDLE>(event));
}

// Returns once the thread, which sets started on its way to its alertable wait, is inside that
// wait: the APC runs only there (a thread that has not started yet would run it at its start).
void waitUntilInAlertableWait(HANDLE thread, HANDLE started) {
  // A failed ASSERT returns from this helper only, and the calling test goes on.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 10000));
  HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // This APC also interrupts the worker's wait, so the tests rely on VSyncObject going back to
  // waiting for the time that is left.
  ASSERT_NE(0u, QueueUserAPC(signalEvent, thread, reinterpret_cast<ULONG_PTR>(inside)));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inside, 10000));
  CloseHandle(inside);
}

DWORD exitCodeAfterEnd(HANDLE thread) {
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
  // A value that no thread body here returns, so a failed GetExitCodeThread cannot pass for the 0
  // of a cancelled thread.
  DWORD code = 12345;
  GetExitCodeThread(thread, &code);
  return code;
}

// Shared by a worker and its test. The two events order their steps: the worker sets working, and
// the test sets requested once it has asked for the cancel. The flags record how far the worker
// came. The handles must stay first, because the tests initialise them by position.
struct LadderRun {
  HANDLE working;
  HANDLE requested;
  volatile LONG bodyDone = 0;
  volatile LONG afterLadder = 0;
  volatile LONG caught = 0;
  volatile LONG afterSecondLadder = 0;
};

// Waits inside the ladder until the test has made its request, so the request always arrives while
// the ladder's scope is open. The wait is not alertable, so nothing interrupts the body. A second
// call with the same run does not block, because both events are manual-reset and stay set.
void ladderStep(LadderRun& run, bool fail) {
  V_TRY {
    SetEvent(run.working);
    WaitForSingleObject(run.requested, INFINITE);
    InterlockedExchange(&run.bodyDone, 1);
    if (fail) throw vexception(L"failed after the request");
  }
  V_CATCH("ladderStep", std::wstring(L"step"));
}

// Calls the Windows wait directly, so the thread never opens a cancellation point.
DWORD WINAPI plainWait(LPVOID event) {
  return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
}

// Cancellation is a process-wide switch. The destructor turns it off even when a failed ASSERT
// leaves the test early, so the next test does not start with it on.
struct Enabled {
  Enabled() { ThreadCancelation::enable(true); }
  ~Enabled() { ThreadCancelation::enable(false); }
};

} // namespace

TEST(ThreadCancelation, AThreadWaitingAlertablyIsUnwoundAndEndsWithExitCodeZero) {
  Enabled on;
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  volatile LONG destroyed = 0;
  volatile LONG waitReturned = 0;
  LambdaThread worker([&]() -> DWORD {
    Tracker outer(&destroyed);
    {
      // Plain deferral covers this scope only. The wait below still opens an asynchronous point of
      // its own, which is why the request can end it at once.
      ThreadCancelation::CancelationPoint scope(ThreadCancelation::deferred);
      Tracker inner(&destroyed);
      SetEvent(started);
      VSyncObject::waitForSingleObject(never, INFINITE);
      InterlockedExchange(&waitReturned, 1);
    }
    return 5;
  });
  worker.start();
  waitUntilInAlertableWait(worker.handle(), started);
  EXPECT_TRUE(ThreadCancelation::cancelThread(worker.threadId()));
  // The body would have returned 5, so 0 shows that the thread was cancelled and did not finish.
  EXPECT_EQ(0u, exitCodeAfterEnd(worker.handle()));
  EXPECT_EQ(0, waitReturned);
  // Both trackers were destroyed, so the cancel unwinds the whole stack of the thread and skips no
  // destructor.
  EXPECT_EQ(2, destroyed);
  CloseHandle(never);
  CloseHandle(started);
}

TEST(ThreadCancelation, SleepsAndWaitsOnSeveralObjectsAreCancelledToo) {
  Enabled on;
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Both waits last far longer than the 10 seconds the test allows the thread, so only a cancel
  // can end them in time.
  std::function<void()> waits[] = {[] { VSyncObject::sleep(INFINITE); },
                                   [&] { VSyncObject::waitForMultipleObjects(1, &never, FALSE, 60000); }};
  for (auto& wait : waits) {
    volatile LONG returned = 0;
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LambdaThread worker([&]() -> DWORD {
      SetEvent(started);
      wait();
      InterlockedExchange(&returned, 1);
      return 9;
    });
    worker.start();
    waitUntilInAlertableWait(worker.handle(), started);
    EXPECT_TRUE(ThreadCancelation::cancelThread(worker.threadId()));
    EXPECT_EQ(0u, exitCodeAfterEnd(worker.handle()));
    EXPECT_EQ(0, returned);
    CloseHandle(started);
  }
  CloseHandle(never);
}

TEST(ThreadCancelation, ADeferredScopeRunsToItsEndAndTheThreadEndsAtItsClose) {
  Enabled on;
  HANDLE requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE working = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  volatile LONG finishedWork = 0;
  volatile LONG afterScope = 0;
  volatile LONG destroyed = 0;
  LambdaThread worker([&]() -> DWORD {
    {
      ThreadCancelation::CancelationPoint scope(ThreadCancelation::deferred);
      // Declared after the scope and so destroyed before it: the tracker is already counted when
      // the closing scope ends the thread.
      Tracker inner(&destroyed);
      SetEvent(working);
      // A plain wait: no cancellation inside it.
      WaitForSingleObject(requested, INFINITE);
      InterlockedExchange(&finishedWork, 1);
    }
    InterlockedExchange(&afterScope, 1);
    return 3;
  });
  worker.start();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(working, 10000));
  // TRUE means that the request was recorded for an open point, not that the thread has ended. The
  // worker is still blocked in its plain wait.
  EXPECT_TRUE(ThreadCancelation::cancelThread(worker.threadId()));
  // Set only after the request, so the worker cannot close its scope before there is something to
  // cancel.
  SetEvent(requested);
  EXPECT_EQ(0u, exitCodeAfterEnd(worker.handle()));
  EXPECT_EQ(1, finishedWork);
  EXPECT_EQ(1, destroyed);
  EXPECT_EQ(0, afterScope);
  CloseHandle(requested);
  CloseHandle(working);
}

TEST(ThreadCancelation, AWaitInsideAnInheritedDeferralIsNotInterrupted) {
  Enabled on;
  volatile LONG afterSleep = 0;
  volatile LONG mode = -1;
  volatile LONG start = 0;
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LambdaThread worker([&]() -> DWORD {
    ThreadCancelation::CancelationPoint scope(ThreadCancelation::deferredInherited);
    {
      // Asks for an asynchronous point but must be given the mode of the enclosing scope, because
      // an inherited deferral overrides what nested points ask for.
      ThreadCancelation::CancelationPoint nested(ThreadCancelation::asynchronous);
      InterlockedExchange(&mode, nested.mode());
    }
    InterlockedExchange(&start, static_cast<LONG>(GetTickCount()));
    SetEvent(started);
    VSyncObject::sleep(300);
    InterlockedExchange(&afterSleep, 1);
    return 4;
  });
  worker.start();
  waitUntilInAlertableWait(worker.handle(), started);
  EXPECT_TRUE(ThreadCancelation::cancelThread(worker.threadId()));
  EXPECT_EQ(0u, exitCodeAfterEnd(worker.handle()));
  // The sleep ran its whole time: no APC cut it short, and the thread ended when it closed.
  EXPECT_GE(GetTickCount() - static_cast<DWORD>(start), 280u);
  EXPECT_EQ(ThreadCancelation::deferredInherited, mode);
  // The thread ended as the sleep finished, before the next statement, although the outer scope
  // was still open.
  EXPECT_EQ(0, afterSleep);
  CloseHandle(started);
}

TEST(ThreadCancelation, RequestsFindNothingWithoutAPointOrBeforeEnable) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Must be off before the sleeper starts, because the test needs a point that was opened while
  // cancellation was disabled.
  ThreadCancelation::enable(false);
  LambdaThread sleeper([&]() -> DWORD {
    SetEvent(started);
    VSyncObject::waitForSingleObject(go, INFINITE);
    return 6;
  });
  sleeper.start();
  waitUntilInAlertableWait(sleeper.handle(), started);
  EXPECT_FALSE(ThreadCancelation::cancelThread(sleeper.threadId()));
  // Enabling now does not reach points opened before.
  ThreadCancelation::enable(true);
  EXPECT_FALSE(ThreadCancelation::cancelThread(sleeper.threadId()));
  SetEvent(go);
  // The sleeper returns its own 6, so the two refused requests left no trace in it.
  EXPECT_EQ(6u, exitCodeAfterEnd(sleeper.handle()));

  // A thread outside any point.
  ResetEvent(go);
  DWORD id = 0;
  HANDLE plain = CreateThread(nullptr, 0, plainWait, go, 0, &id);
  EXPECT_FALSE(ThreadCancelation::cancelThread(id));
  SetEvent(go);
  // WAIT_OBJECT_0 is 0, the same code a cancelled thread ends with, so it is the FALSE above that
  // shows that nothing was cancelled here.
  EXPECT_EQ(WAIT_OBJECT_0, exitCodeAfterEnd(plain));
  CloseHandle(plain);
  ThreadCancelation::enable(false);
  CloseHandle(go);
  CloseHandle(started);
}

TEST(ThreadCancelation, AnExceptionUnwindingACancelledScopeLeavesTheCancelToTheEnclosingOne) {
  Enabled on;
  HANDLE working = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  volatile LONG caught = 0;
  volatile LONG afterCatch = 0;
  LambdaThread worker([&]() -> DWORD {
    ThreadCancelation::CancelationPoint outer(ThreadCancelation::deferred);
    try {
      // This scope closes while the int is being thrown, when no second unwinding may start. The
      // request therefore stays pending for the outer scope.
      ThreadCancelation::CancelationPoint inner(ThreadCancelation::deferred);
      SetEvent(working);
      WaitForSingleObject(requested, INFINITE);
      throw 42;
    } catch (int) {
      InterlockedExchange(&caught, 1);
    }
    // Still reached, because outer is open. The return below closes it, and the thread ends with 0
    // instead of 8.
    InterlockedExchange(&afterCatch, 1);
    return 8;
  });
  worker.start();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(working, 10000));
  EXPECT_TRUE(ThreadCancelation::cancelThread(worker.threadId()));
  SetEvent(requested);
  EXPECT_EQ(0u, exitCodeAfterEnd(worker.handle()));
  EXPECT_EQ(1, caught);
  EXPECT_EQ(1, afterCatch);
  CloseHandle(working);
  CloseHandle(requested);
}

TEST(ThreadCancelation, ACatchLadderIsADeferredPointAndAFailureDoesNotLoseTheCancel) {
  Enabled on;
  // Without a failure the first ladder ends the thread as it closes. With one, the exception goes
  // through to the catch, and the request has to wait for the second ladder.
  for (bool fail : {false, true}) {
    LadderRun run{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    LambdaThread worker([&]() -> DWORD {
      try {
        ladderStep(run, fail);
        InterlockedExchange(&run.afterLadder, 1);
      } catch (const vexception&) {
        InterlockedExchange(&run.caught, 1);
      }
      // The request outlived the failure: the next scope the thread opens ends it.
      ladderStep(run, false);
      InterlockedExchange(&run.afterSecondLadder, 1);
      return 2;
    });
    worker.start();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(run.working, 10000));
    EXPECT_TRUE(ThreadCancelation::cancelThread(worker.threadId()));
    SetEvent(run.requested);
    EXPECT_EQ(0u, exitCodeAfterEnd(worker.handle()));
    // The body runs to its end in both rounds, because a ladder defers the cancel and never cuts
    // its body short.
    EXPECT_EQ(1, run.bodyDone);
    EXPECT_EQ(0, run.afterLadder);
    EXPECT_EQ(fail ? 1 : 0, run.caught);
    EXPECT_EQ(0, run.afterSecondLadder);
    CloseHandle(run.working);
    CloseHandle(run.requested);
  }
}

namespace {

// A destructor whose body runs a catch ladder: the cancel that the ladder's scope delivers at its
// close must not leave the (noexcept) destructor; the thread ends at its next point instead.
struct LadderInDestructor {
  LadderRun& run;
  volatile LONG* destructorDone;
  ~LadderInDestructor() {
    try {
      ladderStep(run, false);
    }
    // Whatever leaves ladderStep has to stop here, because an exception that escapes a destructor
    // ends the whole process through std::terminate.
    V_CATCH_LOG("LadderInDestructor::~LadderInDestructor", std::wstring());
    InterlockedExchange(destructorDone, 1);
  }
};

} // namespace

TEST(ThreadCancelation, ACancelReachingADestructorWaitsForTheNextPoint) {
  Enabled on;
  LadderRun run{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  volatile LONG destructorDone = 0;
  LambdaThread worker([&]() -> DWORD {
    { LadderInDestructor guard{run, &destructorDone}; }
    // Reaching this line shows that the destructor returned normally and that the thread went on
    // with the request still pending.
    InterlockedExchange(&run.afterLadder, 1);
    // The pending request is delivered when this ladder closes, so the flag below stays 0.
    ladderStep(run, false);
    InterlockedExchange(&run.afterSecondLadder, 1);
    return 2;
  });
  worker.start();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(run.working, 10000));
  EXPECT_TRUE(ThreadCancelation::cancelThread(worker.threadId()));
  SetEvent(run.requested);
  EXPECT_EQ(0u, exitCodeAfterEnd(worker.handle()));
  EXPECT_EQ(1, destructorDone);
  EXPECT_EQ(1, run.afterLadder);
  EXPECT_EQ(0, run.afterSecondLadder);
  CloseHandle(run.working);
  CloseHandle(run.requested);
}

TEST(ThreadCancelation, TheTableLivesInSlotOneOfTheExecutionContext) {
  // Asks for the table before reading the slot, so the slot is filled by then. The later call must
  // return the same table and not make a second one.
  ThreadCancelation::ThreadTable& table = ThreadCancelation::getThreadTable();
  EXPECT_EQ(&table, ExecuteContext::getInstance()->slot(1));
  EXPECT_EQ(&table, &ThreadCancelation::getThreadTable());
}

TEST(VSyncObject, AWaitOfNoTimeWaitsOnceEvenWhenAnApcInterruptsIt) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE apcRan = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // An APC queued to the current thread stays pending until the thread waits alertably, so it
  // interrupts the wait in the next statement.
  ASSERT_NE(0u, QueueUserAPC(signalEvent, GetCurrentThread(), reinterpret_cast<ULONG_PTR>(apcRan)));
  // With a timeout of 0 no time is left to go on with, so the interruption itself is returned and
  // the wait is not repeated.
  EXPECT_EQ(static_cast<DWORD>(WAIT_IO_COMPLETION), VSyncObject::waitForMultipleObjects(1, &never, FALSE, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(apcRan, 0));
  CloseHandle(never);
  CloseHandle(apcRan);
}

TEST(VSyncObject, AnInterruptedWaitGoesOnForTheTimeThatIsLeft) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE apcRan = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(0u, QueueUserAPC(signalEvent, GetCurrentThread(), reinterpret_cast<ULONG_PTR>(apcRan)));
  DWORD start = GetTickCount();
  // The pending APC breaks this wait off at once. The caller must not see that: the wait is taken
  // up again and ends with its ordinary timeout.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), VSyncObject::waitForSingleObject(never, 200));
  DWORD took = GetTickCount() - start;
  // The lower bound shows that the interruption did not shorten the wait, with 20 ms allowed for
  // the coarse tick counter. The upper bound is wide, so that a busy machine does not fail the
  // test.
  EXPECT_GE(took, 180u);
  EXPECT_LT(took, 2000u);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(apcRan, 0));
  CloseHandle(never);
  CloseHandle(apcRan);
}
