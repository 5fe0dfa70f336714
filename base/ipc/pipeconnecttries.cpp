// getPipeConnectTryCount: the registry setting, read again every 16th call.
#include "base/ipc/pipeconnecttries.h"

#include "base/runtime/cancelunwind.h"
#include "base/runtime/panelconfig.h"
#include "base/runtime/registry.h"

namespace {

// Not locked: concurrent first calls may read the registry twice, which is harmless.
bool readingEnabled = true;
unsigned callCount = 0;
DWORD cachedCount = 0;

} // namespace

int getPipeConnectTryCount(int def) {
  if (readingEnabled) {
    unsigned before = callCount++;
    if (before % 16 == 0) {
      try {
        DWORD value = 0;
        if (registry::lookup(HKEY_LOCAL_MACHINE, panelConfigKey, L"PipeConnectTryCount", value, 0) == ERROR_SUCCESS) {
          cachedCount = value;
        }
      } catch (const ThreadCancelation::ThreadUnwind&) {
        throw;
      } catch (...) {
        // A value of another type or size: the default from now on.
        readingEnabled = false;
      }
    }
  }
  return cachedCount != 0 ? static_cast<int>(cachedCount) : def;
}
