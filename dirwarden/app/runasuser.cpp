// The run frame: "start %s", the guarded parse, the catch-all that logs one level-3 entry, and
// the exit code.
#include "dirwarden/app/runasuser.h"

#include <windows.h>

#include "base/runtime/catchladder.h"
#include "base/runtime/codepage.h"
#include "base/runtime/format.h"
#include "base/runtime/logger.h"
#include "base/runtime/raise.h"

#include <cstdlib>

namespace RunTime {

RunAsUser::~RunAsUser() {
  std::free(narrowArgv);
}

int RunAsUser::run(int count, wchar_t** words, bool impersonateTarget) {
  this->impersonateTarget = impersonateTarget;
  int result = 1;
  logMessage(0, L"start %s", GetCommandLineW());

  // With "Debug" on, the run's exception-log scope (the recorder of call stacks) opens here,
  // under its own guard ("Initialize vectored exception"), and the stack it captured is appended
  // to the failure text below. Until that recorder exists a failure's full text ends after its
  // locations.

  std::wstring failure;
  bool failed = false;
  try {
    V_TRY {
      if (needsNarrowWords) narrowArguments(count, words);
      if (checkArgs(count - 1, words + 1)) {
        usage();
      } else {
        result = start(count - 1, words + 1);
      }
    }
    V_CATCH("RunTime::RunAsUser::run", format(L"execute %s", GetCommandLineW()));
  } catch (const vexception& e) {
    failure = e.message();
    failed = true;
    result = 1;
  }
  if (failed) {
    // A new failure without locations: console and event log show the same text.
    LogManager::getInstance().log(3, vexception(failure));
  }
  return result;
}

void RunAsUser::narrowArguments(int count, wchar_t** words) {
  for (int i = 0; i < count; ++i) narrowWords.push_back(wideToMultiByte(words[i], CP_ACP));
  std::free(narrowArgv);
  narrowArgv = nullptr;
  narrowArgc = 0;
  const std::size_t strings = narrowWords.size();
  if (strings != 0) {
    const std::size_t bytes = strings * sizeof(char*);
    narrowArgv = static_cast<char**>(std::malloc(bytes));
    if (narrowArgv == nullptr) raiseError(L"Unable to allocate (%d) bytes", 0, static_cast<int>(bytes));
    // The pointers stay valid: narrowWords is not changed again while they are in use.
    for (std::size_t i = 0; i < strings; ++i) narrowArgv[i] = narrowWords[i].data();
    narrowArgc = static_cast<int>(strings);
  }
}

} // namespace RunTime
