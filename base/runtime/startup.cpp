// The start-up objects of the process, made in a fixed order before the program's entry point and
// destroyed in the reverse order after everything else of the program has ended.
#include "base/runtime/startup.h"

#include "base/runtime/executecontext.h"

#include <mutex>
#include <vector>

namespace startup {

NtQueryInformationFileFn ntQueryInformationFile = nullptr;
RtlNtStatusToDosErrorFn rtlNtStatusToDosError = nullptr;
RtlUpcaseUnicodeCharFn rtlUpcaseUnicodeChar = nullptr;
IsWow64ProcessFn isWow64Process = nullptr;
ExitDeletable* runAsPipe = nullptr;

namespace {

template <class T>
T entry(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class StartupObjects {
public:
  StartupObjects() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll");
    ntQueryInformationFile = entry<NtQueryInformationFileFn>(ntdll, "NtQueryInformationFile");
    rtlNtStatusToDosError = entry<RtlNtStatusToDosErrorFn>(ntdll, "RtlNtStatusToDosError");
    rtlUpcaseUnicodeChar = entry<RtlUpcaseUnicodeCharFn>(ntdll, "RtlUpcaseUnicodeChar");
    // The run-as client's pipe object: nothing to make, only its clean-up (the destructor).
    InitializeCriticalSection(&runAsRequest);
    InitializeCriticalSection(&symbolHandler);
    InitializeCriticalSection(&vectoredHandler);
    isWow64Process = entry<IsWow64ProcessFn>(GetModuleHandleW(L"kernel32"), "IsWow64Process");
    // The archive-handler registry, the database provider's temporary-folder override with its
    // lock, and component detection's cached value follow here once their Parts exist.
  }

  StartupObjects(const StartupObjects&) = delete;
  StartupObjects& operator=(const StartupObjects&) = delete;

  // The pipe object may still take its lock and log, so it goes before the locks, and the final
  // clean-ups (the logger's among them) after both.
  ~StartupObjects() {
    delete runAsPipe;
    runAsPipe = nullptr;
    DeleteCriticalSection(&vectoredHandler);
    DeleteCriticalSection(&symbolHandler);
    DeleteCriticalSection(&runAsRequest);
    std::vector<void (*)()> cleanups;
    {
      std::lock_guard<std::mutex> guard(finalLock);
      cleanups.swap(finalCleanups);
    }
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
  }

  CRITICAL_SECTION runAsRequest{};
  CRITICAL_SECTION symbolHandler{};
  CRITICAL_SECTION vectoredHandler{};
  std::mutex finalLock;
  std::vector<void (*)()> finalCleanups;
};

// Right after the execution context's release (priority 101), before every ordinary static
// object: so these exist before all of them and end after all of them.
StartupObjects objects __attribute__((init_priority(102)));

} // namespace

CRITICAL_SECTION& runAsRequestLock() { return objects.runAsRequest; }
CRITICAL_SECTION& symbolHandlerLock() { return objects.symbolHandler; }
CRITICAL_SECTION& vectoredHandlerLock() { return objects.vectoredHandler; }

void atFinalExit(void (*cleanup)()) {
  std::lock_guard<std::mutex> guard(objects.finalLock);
  objects.finalCleanups.push_back(cleanup);
}

} // namespace startup
