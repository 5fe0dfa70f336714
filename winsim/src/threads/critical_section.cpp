// Critical sections: a three-state futex lock (free, taken, taken with waiters) that the owning
// thread may enter again, and Sleep.
#include <windows.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sched.h>

namespace {

// Lets one thread at a time hold a section, with LockCount as the futex word and OwningThread and
// RecursionCount describing the holder. Entering tries a compare-exchange, then spins, then sleeps
// in the kernel; leaving frees the word and wakes one sleeper if the word was contended. The owner
// fields are set after the word is taken and cleared before it is freed.
constexpr LONG kFree = 0;
constexpr LONG kTaken = 1;
constexpr LONG kContended = 2;

std::atomic_ref<LONG> lockWord(LPCRITICAL_SECTION cs) {
  return std::atomic_ref<LONG>(cs->LockCount);
}

// Returns at once if the word no longer holds expected, and may return early, so callers must
// check again.
void futexWait(LONG* word, LONG expected) {
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWakeOne(LONG* word) {
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

thread_local DWORD cachedThreadId = 0;

DWORD selfId() {
  if (cachedThreadId == 0) cachedThreadId = GetCurrentThreadId();
  return cachedThreadId;
}

HANDLE asOwner(DWORD tid) {
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(tid));
}

// Relaxed order is enough: a thread's own id is stored and cleared by that thread alone.
bool ownedBySelf(LPCRITICAL_SECTION cs) {
  return std::atomic_ref<HANDLE>(cs->OwningThread).load(std::memory_order_relaxed) == asOwner(selfId());
}

void takeOwnership(LPCRITICAL_SECTION cs) {
  std::atomic_ref<HANDLE>(cs->OwningThread).store(asOwner(selfId()), std::memory_order_relaxed);
  cs->RecursionCount = 1;
}

} // namespace

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  InitializeCriticalSectionAndSpinCount(cs, 0);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
  cs->DebugInfo = nullptr;
  cs->LockCount = kFree;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
  cs->LockSemaphore = nullptr;
  cs->SpinCount = spinCount;
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (ownedBySelf(cs)) {
    ++cs->RecursionCount;
    return;
  }
  auto word = lockWord(cs);
  LONG state = kFree;
  if (!word.compare_exchange_strong(state, kTaken, std::memory_order_acquire)) {
    for (ULONG_PTR spins = cs->SpinCount; spins > 0; --spins) {
      // A failed exchange overwrites state with the value it saw, so it is reset for each try.
      state = kFree;
      if (word.compare_exchange_weak(state, kTaken, std::memory_order_acquire)) {
        takeOwnership(cs);
        return;
      }
    }
    // Marking the lock contended before sleeping makes the releasing thread wake someone.
    if (state != kContended) state = word.exchange(kContended, std::memory_order_acquire);
    while (state != kFree) {
      futexWait(&cs->LockCount, kContended);
      // Getting kFree back means the lock is now ours. It stays marked contended because others
      // may still be asleep.
      state = word.exchange(kContended, std::memory_order_acquire);
    }
  }
  takeOwnership(cs);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (ownedBySelf(cs)) {
    ++cs->RecursionCount;
    return TRUE;
  }
  LONG state = kFree;
  if (!lockWord(cs).compare_exchange_strong(state, kTaken, std::memory_order_acquire)) return FALSE;
  takeOwnership(cs);
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  // Leaving a section the thread does not own is undefined on Windows; here it is ignored rather
  // than releasing another thread's lock.
  if (!ownedBySelf(cs)) return;
  if (--cs->RecursionCount > 0) return;
  // Cleared while the lock is still held; later it could wipe out the next owner's id.
  std::atomic_ref<HANDLE>(cs->OwningThread).store(nullptr, std::memory_order_relaxed);
  if (lockWord(cs).exchange(kFree, std::memory_order_release) == kContended) futexWakeOne(&cs->LockCount);
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  cs->LockCount = kFree;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
}

void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    // pause returns after a signal handler has run, hence the loop.
    for (;;) pause();
  }
  // 1500 ms becomes 1 s and 500000000 ns. After a signal, nanosleep leaves the remaining time in
  // left.
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

} // extern "C"
