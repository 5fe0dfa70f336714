// Threads: records, CreateThread and its kin, thread handles, APC queues and DuplicateHandle.
#include "threads/process_life.h"
#include "threads/thread_object.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <climits>
#include <linux/futex.h>
#include <unordered_map>

namespace winsim {

// Runs Win32 threads on top of detached pthreads and keeps a ThreadRecord for each thread that
// uses these functions. CreateThread hands a record to threadStart, which publishes the thread id,
// waits while suspended and runs the routine; at thread exit the thread-local holder calls
// threadEnded, which abandons mutexes and marks the record ended. Handles refer to the record, or
// to a ForeignThreadObject when only the id is known. Shared record fields are guarded by
// waitLock(), and changes to them are announced on the one condition variable returned here.
std::condition_variable& waitCondition() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

namespace {

// Thread records of this process by thread id, for OpenThread.
std::unordered_map<DWORD, std::weak_ptr<ThreadRecord>>& recordsById() {
  static auto* map = new std::unordered_map<DWORD, std::weak_ptr<ThreadRecord>>;
  return *map;
}

// Set by threadStart or ExitThread and copied into the record by threadEnded. A thread that ends
// in neither way reports 0.
thread_local DWORD pendingExitCode = 0;

void threadEnded(const std::shared_ptr<ThreadRecord>& record);

// Owns the thread's record; its destruction at thread exit marks the thread ended.
struct RecordHolder {
  std::shared_ptr<ThreadRecord> record;
  ~RecordHolder() {
    if (record) threadEnded(record);
  }
};

// Its destructor is what detects a thread's end, so it also works for threads that CreateThread
// did not make, once they have a record.
thread_local RecordHolder holder;

// Takes waitLock(), so a thread must not ask for its record for the first time while holding that
// lock.
void registerRecord(const std::shared_ptr<ThreadRecord>& record) {
  std::lock_guard<std::mutex> guard(waitLock());
  recordsById()[record->threadId] = record;
}

void threadEnded(const std::shared_ptr<ThreadRecord>& record) {
  // Mutexes first: a waiter woken by the thread's end may expect them free.
  std::vector<std::shared_ptr<OwnableMutex>> owned;
  // The list is moved out first and walked without waitLock(), because abandon() takes that lock
  // itself. The local copy also keeps each mutex alive until the function returns.
  owned.swap(record->ownedMutexes);
  for (auto& mutex : owned) mutex->abandon(record->threadId);
  std::lock_guard<std::mutex> guard(waitLock());
  record->ended = true;
  record->exitCode = pendingExitCode;
  record->apcs.clear();
  auto it = recordsById().find(record->threadId);
  // The system may have given the id to a newer thread that has registered already, so the entry
  // is erased only if it still leads to this record.
  if (it != recordsById().end() && it->second.lock() == record) recordsById().erase(it);
  notifyWaitersLocked();
}

// The kernel's thread id, the same number that /proc lists. It is cached per thread to save a
// system call on each use.
DWORD ownThreadId() {
  static thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

// Waitable for a thread with a record. Sharing the record keeps the exit code readable after the
// thread is gone.
class ThreadObject final : public Waitable {
public:
  explicit ThreadObject(std::shared_ptr<ThreadRecord> record) : record_(std::move(record)) {}
  bool signaled() override { return record_->ended; }
  const std::shared_ptr<ThreadRecord>& record() const { return record_; }

private:
  std::shared_ptr<ThreadRecord> record_;
};

// A thread this process knows only by id (another process's, or one that never used winsim):
// its end is seen by looking, since nothing reports it.
class ForeignThreadObject final : public Waitable {
public:
  ForeignThreadObject(DWORD processId, DWORD threadId) : processId_(processId), threadId_(threadId) {}
  bool signaled() override { return !threadAlive(processId_, threadId_); }
  // Short polling interval in milliseconds: no notification comes when such a thread ends, so a
  // waiter has to call signaled() again.
  DWORD recheckInterval() override { return 20; }
  DWORD processId() const { return processId_; }
  DWORD threadId() const { return threadId_; }

private:
  DWORD processId_;
  DWORD threadId_;
};

// A real handle to the current process: never signalled while anyone can wait on it.
class CurrentProcessObject final : public Waitable {
public:
  bool signaled() override { return false; }
};

// Carries the arguments across pthread_create. The new thread owns and frees it; CreateThread
// frees it only if no thread was started.
struct StartBlock {
  std::shared_ptr<ThreadRecord> record;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};

void* threadStart(void* argument) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(argument));
  // Must come before anything that asks for the current record, or currentThreadRecord() would
  // create a second one and the handle's record would never be marked ended.
  holder.record = block->record;
  {
    std::unique_lock<std::mutex> lock(waitLock());
    // Published before the suspension wait, so that CreateThread can return the id of a thread
    // created suspended.
    block->record->threadId = ownThreadId();
    recordsById()[block->record->threadId] = block->record;
    notifyWaitersLocked();
    // A thread created suspended has not run any of its routine yet; it stays here until
    // ResumeThread brings the count to 0.
    waitCondition().wait(lock, [&] { return block->record->suspendCount == 0; });
    // As on Windows, APCs queued before the thread got going run as it starts.
    if (!runQueuedApcs(lock)) lock.unlock();
  }
  // The code is stored first and reaches the record when the holder is destroyed after this
  // function returns.
  pendingExitCode = block->routine(block->parameter);
  return nullptr;
}

constexpr DWORD kProcessAllAccess = 0x001FFFFF;
constexpr DWORD kMaximumAllowed = 0x02000000;

// Accepts the pseudo-handle as well as a real handle that refers to a CurrentProcessObject.
bool namesCurrentProcess(HANDLE process) {
  return process == currentProcessPseudoHandle ||
         std::dynamic_pointer_cast<CurrentProcessObject>(lookupHandle(process)) != nullptr;
}

} // namespace

// Guards the shared record fields, the id table and the state of unnamed objects. It is not
// recursive, and it is not deleted, so that threads ending late can still use it.
std::mutex& waitLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Wakes all waiters because they share one condition variable but wait for different things;
// waking a single one might pick a thread that cannot proceed. The caller holds waitLock().
void notifyWaitersLocked() {
  waitCondition().notify_all();
}

// For callers that do not hold waitLock(). Taking it here means a waiter cannot miss the
// notification between its check and its sleep.
void notifyWaiters() {
  std::lock_guard<std::mutex> guard(waitLock());
  waitCondition().notify_all();
}

// The default for objects without shared state is an empty key; named objects override it with
// their segment's key.
const std::string& Waitable::lockOrderKey() const {
  static const std::string none;
  return none;
}

// Creates and registers the record on first use. The first call takes waitLock(), so functions
// that later need the record under that lock call this beforehand.
const std::shared_ptr<ThreadRecord>& currentThreadRecord() {
  if (!holder.record) {
    auto record = std::make_shared<ThreadRecord>();
    record->processId = GetCurrentProcessId();
    record->threadId = ownThreadId();
    holder.record = record;
    registerRecord(record);
  }
  return holder.record;
}

// Called once per ownership, not per recursive acquire. The mutex must be managed by a shared_ptr,
// since shared_from_this() fails otherwise.
void noteOwned(OwnableMutex& mutex) {
  currentThreadRecord()->ownedMutexes.push_back(mutex.shared_from_this());
}

// Removes one entry, and does nothing if the mutex is not listed. The caller must hold its own
// reference, because the erased one may be the last in the record.
void noteReleased(OwnableMutex& mutex) {
  auto& owned = currentThreadRecord()->ownedMutexes;
  for (auto it = owned.begin(); it != owned.end(); ++it) {
    if (it->get() == &mutex) {
      owned.erase(it);
      return;
    }
  }
}

// Declared weak, so a strong definition elsewhere in the program takes the place of this one at
// link time.
std::shared_ptr<KernelObject> makeCurrentProcessObject() __attribute__((weak));
std::shared_ptr<KernelObject> makeCurrentProcessObject() {
  return std::make_shared<CurrentProcessObject>();
}

// Resolves a handle for waiting and reports its access. Pseudo-handles are not in the handle
// table, so they get a temporary object with full access; a handle that is not waitable gives null
// and access 0.
std::shared_ptr<Waitable> waitableOfHandle(HANDLE handle, DWORD& access) {
  if (handle == currentThreadPseudoHandle) {
    access = THREAD_ALL_ACCESS;
    return std::make_shared<ThreadObject>(currentThreadRecord());
  }
  if (handle == currentProcessPseudoHandle) {
    access = kProcessAllAccess;
    return std::dynamic_pointer_cast<Waitable>(makeCurrentProcessObject());
  }
  auto object = lookupHandleAs<Waitable>(handle);
  access = object ? handleAccess(handle) : 0;
  return object;
}

bool threadIdentityOfHandle(HANDLE handle, ThreadIdentity& identity) {
  if (handle == currentThreadPseudoHandle) {
    identity = {GetCurrentProcessId(), ownThreadId(), static_cast<DWORD>(THREAD_ALL_ACCESS)};
    return true;
  }
  auto object = lookupHandle(handle);
  if (auto local = std::dynamic_pointer_cast<ThreadObject>(object)) {
    identity = {local->record()->processId, local->record()->threadId, handleAccess(handle)};
    return true;
  }
  if (auto foreign = std::dynamic_pointer_cast<ForeignThreadObject>(object)) {
    identity = {foreign->processId(), foreign->threadId(), handleAccess(handle)};
    return true;
  }
  return false;
}

// Runs the calling thread's queued APCs (without waitLock held); false when there were none.
bool runQueuedApcs(std::unique_lock<std::mutex>& lock) {
  // The lock state afterwards depends on the result: on true the lock has been released, on false
  // it is still held. The queue is swapped out first, so an APC queued by a running routine waits
  // for the next round.
  auto& record = *currentThreadRecord();
  if (record.apcs.empty()) return false;
  std::deque<std::pair<PAPCFUNC, ULONG_PTR>> due;
  due.swap(record.apcs);
  lock.unlock();
  for (auto& [routine, argument] : due) routine(argument);
  return true;
}

} // namespace winsim

using namespace winsim;

namespace {

// Gives null for threads known only by id, so operations that need a record, such as ResumeThread
// and QueueUserAPC, fail on them with ERROR_INVALID_HANDLE. The access is set only on success.
std::shared_ptr<ThreadRecord> recordOfHandle(HANDLE handle, DWORD& access) {
  if (handle == currentThreadPseudoHandle) {
    access = THREAD_ALL_ACCESS;
    return currentThreadRecord();
  }
  auto object = lookupHandleAs<ThreadObject>(handle);
  if (!object) return nullptr;
  access = handleAccess(handle);
  return object->record();
}

// The identity of a thread handle that carries a query right; sets the last error otherwise.
bool queryableThreadIdentity(HANDLE thread, ThreadIdentity& identity) {
  if (!threadIdentityOfHandle(thread, identity)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Either of the two query rights is enough.
  if ((identity.access & (THREAD_QUERY_INFORMATION | THREAD_QUERY_LIMITED_INFORMATION)) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

} // namespace

extern "C" {

// Starts a detached pthread and returns a handle with full access once the new thread has reported
// its id. If the thread cannot be started, the result is null with ERROR_NOT_ENOUGH_MEMORY.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                           LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (routine == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto record = std::make_shared<ThreadRecord>();
  record->processId = GetCurrentProcessId();
  record->suspendCount = (flags & CREATE_SUSPENDED) != 0 ? 1 : 0;
  auto* block = new StartBlock{record, routine, parameter};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins these threads: their end and exit code are reported through the record, and the
  // system reclaims the pthread by itself.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize != 0) {
    // Raises the size to the pthread minimum, then rounds it up to a multiple of 64 KiB: 100000,
    // if above that minimum, becomes 131072. A size of 0 keeps the pthread default.
    SIZE_T size = std::max<SIZE_T>(stackSize, static_cast<SIZE_T>(PTHREAD_STACK_MIN));
    size = (size + 0xFFFF) & ~static_cast<SIZE_T>(0xFFFF);
    pthread_attr_setstacksize(&attr, size);
  }
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, threadStart, block);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete block;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    // The id is the new thread's own: wait until it has told it.
    std::unique_lock<std::mutex> lock(waitLock());
    waitCondition().wait(lock, [&] { return record->threadId != 0; });
  }
  if (threadId != nullptr) *threadId = record->threadId;
  return insertHandle(std::make_shared<ThreadObject>(record), THREAD_ALL_ACCESS);
}

void WINAPI ExitThread(DWORD exitCode) {
  // Makes sure that a holder exists, so that the exit code is recorded even for a thread that has
  // not used these functions before.
  currentThreadRecord();
  pendingExitCode = exitCode;
  pthread_exit(nullptr);
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  DWORD access = 0;
  if (auto record = recordOfHandle(thread, access)) {
    if ((access & (THREAD_QUERY_INFORMATION | THREAD_QUERY_LIMITED_INFORMATION)) == 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // The ended flag and the exit code are set together under this lock, so they are read as a
    // pair.
    std::lock_guard<std::mutex> guard(waitLock());
    *exitCode = record->ended ? record->exitCode : STILL_ACTIVE;
    return TRUE;
  }
  if (auto foreign = lookupHandleAs<ForeignThreadObject>(thread)) {
    // The exit code of a thread outside this process's records is not known: 0 once ended.
    *exitCode = foreign->signaled() ? 0 : STILL_ACTIVE;
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

HANDLE WINAPI OpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId) {
  if (threadId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD access = desiredAccess;
  if ((access & kMaximumAllowed) != 0) access = THREAD_ALL_ACCESS;
  {
    // A record is preferred to a bare id, because it gives a real exit code and a notification at
    // the end. Ended threads are passed over here, and the id is then looked up in /proc.
    std::lock_guard<std::mutex> guard(waitLock());
    auto it = recordsById().find(threadId);
    if (it != recordsById().end()) {
      if (auto record = it->second.lock(); record && !record->ended) {
        return insertHandle(std::make_shared<ThreadObject>(record), access);
      }
    }
  }
  DWORD processId = processOfThread(threadId);
  if (processId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return insertHandle(std::make_shared<ForeignThreadObject>(processId, threadId), access);
}

DWORD WINAPI GetThreadId(HANDLE thread) {
  ThreadIdentity identity;
  return queryableThreadIdentity(thread, identity) ? identity.threadId : 0;
}

DWORD WINAPI GetProcessIdOfThread(HANDLE thread) {
  ThreadIdentity identity;
  return queryableThreadIdentity(thread, identity) ? identity.processId : 0;
}

DWORD WINAPI ResumeThread(HANDLE thread) {
  DWORD access = 0;
  auto record = recordOfHandle(thread, access);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  if ((access & THREAD_SUSPEND_RESUME) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return static_cast<DWORD>(-1);
  }
  // Returns the count before the call: for a thread created suspended, the first call returns 1
  // and lets it run, and a second returns 0 and changes nothing.
  std::lock_guard<std::mutex> guard(waitLock());
  DWORD previous = record->suspendCount;
  if (previous > 0 && --record->suspendCount == 0) notifyWaitersLocked();
  return previous;
}

DWORD WINAPI QueueUserAPC(PAPCFUNC routine, HANDLE thread, ULONG_PTR data) {
  DWORD access = 0;
  auto record = recordOfHandle(thread, access);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if ((access & THREAD_SET_CONTEXT) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::lock_guard<std::mutex> guard(waitLock());
  if (record->ended) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  record->apcs.emplace_back(routine, data);
  // Set while the thread sleeps on a futex word instead of the condition variable, where
  // notifyWaitersLocked() would not reach it.
  if (record->sleepingOn != nullptr) {
    // The thread sleeps on a cross-process word: bump it so that its sleep cannot miss the wake.
    std::atomic_ref<std::uint32_t>(*record->sleepingOn).fetch_add(1);
    syscall(SYS_futex, record->sleepingOn, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  }
  notifyWaitersLocked();
  return 1;
}

// Duplicates a handle within this process; the object stays the same and only the handle and its
// access are new. A pseudo-handle becomes a real one, so a duplicate of the current-thread handle
// still names this thread when another thread uses it.
BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                            DWORD desiredAccess, BOOL inheritHandle, DWORD options) {
  if (!namesCurrentProcess(sourceProcess) || !namesCurrentProcess(targetProcess)) {
    // Only the current process's handle table is reachable from here.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<KernelObject> object;
  DWORD access = 0;
  if (source == currentThreadPseudoHandle) {
    object = std::make_shared<ThreadObject>(currentThreadRecord());
    access = THREAD_ALL_ACCESS;
  } else if (source == currentProcessPseudoHandle) {
    object = makeCurrentProcessObject();
    access = kProcessAllAccess;
  } else {
    object = lookupHandle(source);
    access = handleAccess(source);
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if ((options & DUPLICATE_SAME_ACCESS) == 0) access = desiredAccess;
  // The copy is counted before the source can be closed. For a named object with one handle the
  // count goes 1, 2, 1; the other order would reach 0 and end the object.
  if (auto shared = std::dynamic_pointer_cast<HandleCountedObject>(object)) shared->onHandleDuplicated();
  HANDLE duplicate = insertHandle(object, access);
  // The source goes even when the copy is not wanted; a pseudo-handle is never closed.
  if ((options & DUPLICATE_CLOSE_SOURCE) != 0) CloseHandle(source);
  if (target != nullptr) {
    *target = duplicate;
  } else {
    CloseHandle(duplicate);
  }
  return TRUE;
}

} // extern "C"

namespace {

struct RuntimeStart {
  unsigned(__stdcall* routine)(void*);
  void* argument;
};

// Adapts the C runtime's routine type to the one CreateThread expects. It owns the RuntimeStart
// block and frees it after the routine returns.
DWORD WINAPI runtimeThreadStart(LPVOID parameter) {
  std::unique_ptr<RuntimeStart> start(static_cast<RuntimeStart*>(parameter));
  return start->routine(start->argument);
}

} // namespace

extern "C" {

// Wraps CreateThread for callers of the C runtime function: failure is reported as 0 with errno
// set, and initFlag is passed on as the creation flags.
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* startAddress)(void*), void* argument,
                         unsigned initFlag, unsigned* threadId) {
  if (startAddress == nullptr) {
    errno = EINVAL;
    return 0;
  }
  auto* start = new RuntimeStart{startAddress, argument};
  DWORD id = 0;
  HANDLE thread =
      CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize, runtimeThreadStart, start, initFlag, &id);
  if (thread == nullptr) {
    delete start;
    errno = EAGAIN;
    return 0;
  }
  if (threadId != nullptr) *threadId = id;
  return reinterpret_cast<uintptr_t>(thread);
}

void _endthreadex(unsigned returnCode) {
  ExitThread(returnCode);
}

// Keeps the low 32 bits, so the value wraps to 0 after 4294967296 ms, about 49.7 days. Differences
// stay correct in unsigned arithmetic.
DWORD WINAPI GetTickCount() {
  return static_cast<DWORD>(GetTickCount64());
}

// Milliseconds from the monotonic clock, which setting the wall clock does not move. Nanoseconds
// are truncated: 12 s and 345678901 ns give 12345.
ULONGLONG WINAPI GetTickCount64() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec / 1000000);
}

} // extern "C"
