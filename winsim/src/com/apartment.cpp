// The thread's COM apartment: CoInitialize, CoInitializeEx, CoUninitialize.
#include <windows.h>

#include "com/apartment.h"

namespace {

// Each thread's own count of successful initialisations and the model the first one chose.
struct Apartment {
  ULONG count = 0;
  bool multithreaded = false;
};

thread_local Apartment apartment;

constexpr DWORD knownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

} // namespace

bool winsim::comInitializedOnThread() {
  return apartment.count > 0;
}

extern "C" {

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if ((dwCoInit & ~knownFlags) != 0) return E_INVALIDARG;
  const bool multithreaded = (dwCoInit & COINIT_APARTMENTTHREADED) == 0;
  if (apartment.count == 0) {
    apartment.multithreaded = multithreaded;
    apartment.count = 1;
    return S_OK;
  }
  // A different model is refused and not counted: the caller must not balance it.
  if (apartment.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
  ++apartment.count;
  return S_FALSE;
}

HRESULT WINAPI CoInitialize(LPVOID pvReserved) {
  return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void WINAPI CoUninitialize(void) {
  if (apartment.count > 0) --apartment.count;
}

} // extern "C"
