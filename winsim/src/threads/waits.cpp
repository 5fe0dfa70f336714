// WaitForSingleObject(Ex), WaitForMultipleObjects(Ex) and SleepEx.
#include "threads/thread_object.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

using namespace winsim;

namespace {

using Clock = std::chrono::steady_clock;

// A wait that mixes objects of other processes with in-process ones has no single thing to sleep
// on: it sleeps on the in-process condition and looks at the others at this interval.
constexpr DWORD kMixedRecheckMs = 10;

// One object of the wait with its place in the caller's array, which the result codes report. The
// shared pointer keeps the object alive until the wait returns, even if its handle is closed
// meanwhile.
struct Target {
  std::shared_ptr<Waitable> object;
  std::size_t index;
};

// Returns on a wake-up, a timeout or a signal, and at once when the word no longer holds expected.
// The result is dropped because the caller checks its objects again in every case. 2500 ms becomes
// 2 s and 500000000 ns; INFINITE passes no timeout.
void futexWaitFor(std::uint32_t* word, std::uint32_t expected, DWORD milliseconds) {
  timespec timeout{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  syscall(SYS_futex, word, FUTEX_WAIT, expected, milliseconds == INFINITE ? nullptr : &timeout, nullptr, 0);
}

// Resolves the handles first, then loops under waitLock: check and take, run APCs, test the
// deadline, sleep. Every wake-up leads back to the check, so a needless one costs only another
// pass.
DWORD waitObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, bool alertable) {
  std::vector<Target> targets;
  targets.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    DWORD access = 0;
    auto object = waitableOfHandle(handles[i], access);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if ((access & SYNCHRONIZE) == 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return WAIT_FAILED;
    }
    if (waitAll) {
      for (const auto& other : targets) {
        if (other.object == object) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    targets.push_back({std::move(object), i});
  }

  // State locks of cross-process objects are taken in one order by every process.
  std::vector<Waitable*> lockOrder;
  std::uint32_t* soleWord = nullptr;
  std::size_t crossProcess = 0;
  DWORD recheck = INFINITE;
  for (const auto& t : targets) {
    lockOrder.push_back(t.object.get());
    if (t.object->changeWord() != nullptr) ++crossProcess;
  }
  // Only this list is sorted. targets keeps the caller's order, because a wait for any object must
  // take the lowest signaled index.
  std::sort(lockOrder.begin(), lockOrder.end(),
            [](Waitable* a, Waitable* b) { return a->lockOrderKey() < b->lockOrderKey(); });
  if (targets.size() == 1) soleWord = targets[0].object->changeWord();

  const bool forever = milliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  const auto& self = currentThreadRecord();
  std::vector<std::uint32_t> seen(targets.size());

  std::unique_lock<std::mutex> lock(waitLock());
  for (;;) {
    // Set before the state is read: an APC queued after waitLock is dropped bumps this word, so
    // the futex finds a value other than seen[0] and does not sleep.
    if (soleWord != nullptr) self->sleepingOn = soleWord;

    for (Waitable* w : lockOrder) w->lockState();
    DWORD result = WAIT_TIMEOUT;
    if (waitAll) {
      bool all = !targets.empty() &&
                 std::all_of(targets.begin(), targets.end(), [](const Target& t) { return t.object->signaled(); });
      if (all) {
        // Nothing is taken until all are signaled, so a failed pass leaves no object half claimed.
        // targets.size() stands for none abandoned; acquire() still runs on each object after the
        // first abandoned one. With indexes 1 and 2 abandoned the result is WAIT_ABANDONED_0 + 1.
        std::size_t abandoned = targets.size();
        for (const auto& t : targets) {
          if (t.object->acquire() && abandoned == targets.size()) abandoned = t.index;
        }
        result = abandoned < targets.size() ? WAIT_ABANDONED_0 + static_cast<DWORD>(abandoned) : WAIT_OBJECT_0;
      }
    } else {
      for (const auto& t : targets) {
        if (t.object->signaled()) {
          result = (t.object->acquire() ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(t.index);
          break;
        }
      }
    }
    if (result == WAIT_TIMEOUT) {
      recheck = INFINITE;
      for (std::size_t i = 0; i < targets.size(); ++i) {
        // Read under the state locks, so a change made after they are released differs from the
        // seen value and ends the futex wait at once.
        if (auto* word = targets[i].object->changeWord()) seen[i] = std::atomic_ref<std::uint32_t>(*word).load();
        recheck = std::min(recheck, targets[i].object->recheckInterval());
      }
    }
    for (auto it = lockOrder.rbegin(); it != lockOrder.rend(); ++it) (*it)->unlockState();
    if (result != WAIT_TIMEOUT) {
      self->sleepingOn = nullptr;
      return result;
    }
    // As on Windows, objects that satisfy the wait come first; queued APCs end a wait that would
    // otherwise block (or time out at once).
    if (alertable) {
      // Cleared first because APCs run with waitLock released and may start waits of their own on
      // this thread record.
      self->sleepingOn = nullptr;
      if (runQueuedApcs(lock)) return WAIT_IO_COMPLETION;
      if (soleWord != nullptr) self->sleepingOn = soleWord;
    }

    DWORD slice = INFINITE;
    if (!forever) {
      // Tested only after a check, so a timeout of 0 still polls the objects once. The cast drops
      // fractions: less than 1 ms left counts as expired.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        self->sleepingOn = nullptr;
        return WAIT_TIMEOUT;
      }
      slice = static_cast<DWORD>(left);
    }
    if (soleWord != nullptr) {
      // One object of another process: sleep on its word, which APCs bump too.
      lock.unlock();
      futexWaitFor(soleWord, seen[0], std::min(slice, recheck));
      lock.lock();
      self->sleepingOn = nullptr;
      continue;
    }
    if (crossProcess > 0) recheck = std::min(recheck, kMixedRecheckMs);
    slice = std::min(slice, recheck);
    if (slice == INFINITE) {
      waitCondition().wait(lock);
    } else {
      waitCondition().wait_for(lock, std::chrono::milliseconds(slice));
    }
  }
}

} // namespace

extern "C" {

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return waitObjects(1, &handle, false, milliseconds, false);
}

DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
  return waitObjects(1, &handle, false, milliseconds, alertable != FALSE);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return WaitForMultipleObjectsEx(count, handles, waitAll, milliseconds, FALSE);
}

DWORD WINAPI WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                      BOOL alertable) {
  // Zero handles must stop here: waitObjects accepts an empty list, which is how SleepEx uses it,
  // and would simply wait out the time.
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return waitObjects(count, handles, waitAll != FALSE, milliseconds, alertable != FALSE);
}

DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable) {
  if (!alertable) {
    Sleep(milliseconds);
    return 0;
  }
  // An alertable sleep is a wait on nothing that only an APC or the time ends.
  return waitObjects(0, nullptr, false, milliseconds, true) == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION : 0;
}

} // extern "C"
