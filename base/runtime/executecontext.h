// ExecuteContext: the table of process-wide blocks that every module of the process shares.
#pragma once

#include <windows.h>

#include <cstddef>

// Shared between modules by pointer, so the layout is fixed: five 32-bit fields on the 32-bit
// build. slots: 256 block pointers, zeroed at creation; extra: owned blocks, none so far;
// refcount: the modules that hold the context.
struct ExecuteContext {
  void** slots;
  int slotCount;
  void** extra;
  int extraCount;
  int refcount;

  // The module's context: the one it already holds, else the first one another loaded module
  // exports, else a new one. Null only when memory for a new one cannot be had.
  static ExecuteContext* getInstance();

  // The block held in the slot, or null.
  void* slot(int index) const;
  // A new zeroed block of size bytes stored in the slot (callers allocate only into empty slots).
  void* allocSlot(int index, std::size_t size);

  // Lets go of the module's context and destroys it with the last module that held it. Runs
  // when the module ends, after every other clean-up of the module's exit list.
  static void releaseAtExit();
};

static_assert(sizeof(void*) != 4 || sizeof(ExecuteContext) == 20, "ExecuteContext is shared by layout");

// The module's exported pointer to its context (null until first use, cleared at exit). Other
// modules find it by this name.
extern "C" {
extern __declspec(dllexport) ExecuteContext* m_ExecuteContext_4D93FADE_7B9E_4286_AE07_54AF471F7E22;
}
