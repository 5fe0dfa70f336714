// Thread-local storage slots. A freed slot reads as null in every thread: each thread's value is
// kept with the slot's generation, and TlsFree starts a new one.
#include <windows.h>

#include <atomic>
#include <bitset>
#include <memory>
#include <mutex>

namespace {

// TLS_MINIMUM_AVAILABLE slots plus the 1024 of the expansion area, as on Windows.
constexpr DWORD kSlots = TLS_MINIMUM_AVAILABLE + 1024;

struct SlotTable {
  std::mutex lock;
  std::bitset<kSlots> allocated;
  std::atomic<std::uint32_t> generation[kSlots] = {};
};

SlotTable& slots() {
  static auto* table = new SlotTable;
  return *table;
}

struct Value {
  std::uint32_t generation;
  LPVOID value;
};

thread_local std::unique_ptr<Value[]> values;

} // namespace

extern "C" {

DWORD WINAPI TlsAlloc() {
  SlotTable& t = slots();
  std::lock_guard<std::mutex> guard(t.lock);
  for (DWORD i = 0; i < kSlots; ++i) {
    if (!t.allocated[i]) {
      t.allocated[i] = true;
      t.generation[i].fetch_add(1, std::memory_order_relaxed);
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

LPVOID WINAPI TlsGetValue(DWORD index) {
  if (index >= kSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Callers tell a stored null from a failure by the last error, so success clears it.
  SetLastError(ERROR_SUCCESS);
  if (!values) return nullptr;
  const Value& v = values[index];
  return v.generation == slots().generation[index].load(std::memory_order_relaxed) ? v.value : nullptr;
}

BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) {
  if (index >= kSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!values) values.reset(new Value[kSlots]());
  values[index] = Value{slots().generation[index].load(std::memory_order_relaxed), value};
  return TRUE;
}

BOOL WINAPI TlsFree(DWORD index) {
  SlotTable& t = slots();
  std::lock_guard<std::mutex> guard(t.lock);
  if (index >= kSlots || !t.allocated[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t.allocated[index] = false;
  t.generation[index].fetch_add(1, std::memory_order_relaxed);
  return TRUE;
}

} // extern "C"
