// The handle table, the last error and the pseudo-handles.
#include "core/kernel.h"

#include <unistd.h>
#include <sys/syscall.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace winsim {
namespace {

// The access mask belongs to the handle, not the object, so two handles to one object can carry
// different rights.
struct Entry {
  std::shared_ptr<KernelObject> object;
  DWORD access;
};

struct HandleTable {
  std::mutex lock;
  std::unordered_map<UINT_PTR, Entry> entries;
  // Values are handed out upward in steps of 4 (0x100, 0x104, 0x108) and `CloseHandle` does not
  // give them back, so a stale handle is not found instead of naming a newer object.
  UINT_PTR next = 0x100;
};

HandleTable& table() {
  // Never destroyed: handles may be closed by static destructors at exit.
  static HandleTable* t = new HandleTable;
  return *t;
}

// Each thread has its own last error, so a failure in one does not overwrite another's code.
thread_local DWORD lastError = 0;

} // namespace

HANDLE insertHandle(std::shared_ptr<KernelObject> object, DWORD access) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  UINT_PTR value = t.next;
  t.next += 4;
  t.entries.emplace(value, Entry{std::move(object), access});
  return reinterpret_cast<HANDLE>(value);
}

// Returns a shared owner, copied under the lock, so the object stays alive for the caller even if
// another thread closes the handle meanwhile. Pseudo-handles are not in the table and give null.
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.entries.find(reinterpret_cast<UINT_PTR>(handle));
  return it == t.entries.end() ? nullptr : it->second.object;
}

// An unknown handle gives 0, the same answer as a handle inserted with no access.
DWORD handleAccess(HANDLE handle) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.entries.find(reinterpret_cast<UINT_PTR>(handle));
  return it == t.entries.end() ? 0 : it->second.access;
}

const std::string& machineRoot() {
  // The environment is read on the first call only and the result kept, while `machineRootOrEmpty`
  // reads it afresh at each call.
  static const std::string root = [] {
    const char* value = std::getenv("WINSIM_ROOT");
    if (value == nullptr || *value == '\0') {
      std::fprintf(stderr, "winsim: WINSIM_ROOT is not set (make a machine with `winsim init DIR`)\n");
      std::abort();
    }
    return std::string(value);
  }();
  return root;
}

std::string machineRootOrEmpty() {
  const char* value = std::getenv("WINSIM_ROOT");
  return value == nullptr ? std::string() : std::string(value);
}

} // namespace winsim

namespace {

// A process's id and each of its threads' never change, but the C library asks the kernel each
// time, and every access check asks for both. A forked child is a new process whose one thread is
// new too: it forgets them.
std::atomic<pid_t> cachedProcessId{0};
thread_local pid_t cachedThreadId = 0;

void forgetIdsInChild() {
  cachedProcessId.store(0, std::memory_order_relaxed);
  cachedThreadId = 0;
}

// The initialiser exists for its side effect, registering the handler when the program's statics
// are set up; the stored result is not read.
[[maybe_unused]] const int forkHandlerRegistered = pthread_atfork(nullptr, nullptr, forgetIdsInChild);

} // namespace

extern "C" {

DWORD WINAPI GetLastError() { return winsim::lastError; }

void WINAPI SetLastError(DWORD code) { winsim::lastError = code; }

BOOL WINAPI CloseHandle(HANDLE handle) {
  // Pseudo-handles have no table entry, so closing one succeeds without doing anything.
  if (handle == winsim::currentProcessPseudoHandle || handle == winsim::currentThreadPseudoHandle) {
    return TRUE;
  }
  // Declared outside the locked block so that `onHandleClosed`, and the destructor if this was the
  // last owner, run after the mutex is released. The mutex is not recursive, so either of them
  // using the handle table would otherwise deadlock.
  std::shared_ptr<winsim::KernelObject> object;
  {
    winsim::HandleTable& t = winsim::table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(reinterpret_cast<UINT_PTR>(handle));
    if (it == t.entries.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second.object);
    t.entries.erase(it);
  }
  object->onHandleClosed();
  return TRUE;
}

HANDLE WINAPI GetCurrentProcess() { return winsim::currentProcessPseudoHandle; }

HANDLE WINAPI GetCurrentThread() { return winsim::currentThreadPseudoHandle; }

DWORD WINAPI GetCurrentProcessId() {
  pid_t pid = cachedProcessId.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = getpid();
    cachedProcessId.store(pid, std::memory_order_relaxed);
  }
  return static_cast<DWORD>(pid);
}

DWORD WINAPI GetCurrentThreadId() {
  if (cachedThreadId == 0) cachedThreadId = static_cast<pid_t>(syscall(SYS_gettid));
  return static_cast<DWORD>(cachedThreadId);
}
}
