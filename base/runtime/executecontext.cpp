// ExecuteContext: one context per process, adopted by every module from the first module that
// made one, and released after everything else of the module has ended.
#include "base/runtime/executecontext.h"

#include <psapi.h>

#include <cstdlib>

extern "C" {
__declspec(dllexport) ExecuteContext* m_ExecuteContext_4D93FADE_7B9E_4286_AE07_54AF471F7E22 = nullptr;
}

namespace {

constexpr const char* exportName = "m_ExecuteContext_4D93FADE_7B9E_4286_AE07_54AF471F7E22";
constexpr int slotTotal = 256;

ExecuteContext*& modulePointer() { return m_ExecuteContext_4D93FADE_7B9E_4286_AE07_54AF471F7E22; }

// The exit clean-ups of the module (logger, cancellation scopes in destructors, the start-up
// objects) still use the context, so it must go last. This object is constructed before any
// other static object of the module, so its destructor runs after all of theirs and after every
// function registered with the exit list later on.
struct ContextRelease {
  ContextRelease() = default;
  ContextRelease(const ContextRelease&) = delete;
  ContextRelease& operator=(const ContextRelease&) = delete;
  ~ContextRelease() { ExecuteContext::releaseAtExit(); }
};
ContextRelease contextRelease __attribute__((init_priority(101)));

ExecuteContext* findInLoadedModules() {
  DWORD size = 1024;
  HMODULE* list = static_cast<HMODULE*>(std::malloc(size));
  if (list == nullptr) return nullptr;
  DWORD needed = 0;
  ExecuteContext* found = nullptr;
  bool listed = EnumProcessModules(GetCurrentProcess(), list, size, &needed) != FALSE;
  if (listed && needed > size) {
    HMODULE* larger = static_cast<HMODULE*>(std::realloc(list, needed));
    if (larger == nullptr) {
      listed = false;
    } else {
      list = larger;
      size = needed;
      // Modules loaded in between: no search this time.
      listed = EnumProcessModules(GetCurrentProcess(), list, size, &needed) != FALSE && needed <= size;
    }
  }
  if (listed) {
    for (DWORD i = 0; i < needed / sizeof(HMODULE); ++i) {
      auto* exported = reinterpret_cast<ExecuteContext**>(reinterpret_cast<void*>(GetProcAddress(list[i], exportName)));
      if (exported != nullptr && *exported != nullptr) {
        found = *exported;
        break;
      }
    }
  }
  std::free(list);
  return found;
}

ExecuteContext* createContext() {
  auto* context = static_cast<ExecuteContext*>(std::malloc(sizeof(ExecuteContext)));
  if (context == nullptr) return nullptr;
  context->slots = static_cast<void**>(std::calloc(slotTotal, sizeof(void*)));
  if (context->slots == nullptr) {
    std::free(context);
    return nullptr;
  }
  context->slotCount = slotTotal;
  context->extra = nullptr;
  context->extraCount = 0;
  context->refcount = 1;
  return context;
}

} // namespace

ExecuteContext* ExecuteContext::getInstance() {
  ExecuteContext*& mine = modulePointer();
  if (mine != nullptr) return mine;
  if (ExecuteContext* shared = findInLoadedModules()) {
    ++shared->refcount;
    mine = shared;
    return mine;
  }
  mine = createContext();
  return mine;
}

void* ExecuteContext::slot(int index) const {
  if (index < 0 || index >= slotCount) return nullptr;
  return slots[index];
}

void* ExecuteContext::allocSlot(int index, std::size_t size) {
  if (index < 0 || index >= slotCount) return nullptr;
  void* block = std::calloc(1, size);
  slots[index] = block;
  return block;
}

void ExecuteContext::releaseAtExit() {
  ExecuteContext*& mine = modulePointer();
  ExecuteContext* context = mine;
  if (context == nullptr) return;
  mine = nullptr;
  if (--context->refcount > 0) return;
  // Raw memory only: no destructor of an object placed in a block runs.
  for (int i = context->extraCount; i-- > 0;) std::free(context->extra[i]);
  std::free(context->extra);
  for (int i = context->slotCount; i-- > 0;) std::free(context->slots[i]);
  std::free(context->slots);
  std::free(context);
}
