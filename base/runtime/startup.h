// The process-wide objects made before the program's entry point runs: the optional system entry
// points, the locks of the run-as client and of the call-stack machinery, and the clean-ups that
// must run after every other exit clean-up.
#pragma once

#include <windows.h>

namespace startup {

// Optional system entry points (an NTSTATUS is a LONG), resolved before the entry point in this order; null where the
// system lacks the entry (each user handles that itself). Read-only afterwards.
using NtQueryInformationFileFn = LONG(NTAPI*)(HANDLE file, PVOID ioStatusBlock, PVOID information, ULONG length,
                                                  int informationClass);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG status);
using RtlUpcaseUnicodeCharFn = WCHAR(NTAPI*)(WCHAR c);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE process, PBOOL wow64);

extern NtQueryInformationFileFn ntQueryInformationFile;
extern RtlNtStatusToDosErrorFn rtlNtStatusToDosError;
extern RtlUpcaseUnicodeCharFn rtlUpcaseUnicodeChar;
extern IsWow64ProcessFn isWow64Process;

// Locks entered only by their owners: the run-as request lock, the symbol handler's and the
// vectored handler's. They exist from before the entry point until after its return.
CRITICAL_SECTION& runAsRequestLock();
CRITICAL_SECTION& symbolHandlerLock();
CRITICAL_SECTION& vectoredHandlerLock();

// The run-as client's pipe object, deleted at exit through its virtual destructor when one was
// made (its owner stores it here): after the exit clean-ups of everything made later, before the
// locks and the final clean-ups.
class ExitDeletable {
public:
  virtual ~ExitDeletable() = default;
};
extern ExitDeletable* runAsPipe;

// Functions that run after every other exit clean-up of the module (static and function-local
// static destructors, the exit list), the last registered first; only the release of the
// execution context comes later. For process-wide objects that exit clean-ups still use.
void atFinalExit(void (*cleanup)());

} // namespace startup
