// The execution context: one per process, shared by the modules loaded into it.
#include "base/runtime/executecontext.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

using ContextFn = ExecuteContext* (*)();

// Yields the address of the program's exported pointer variable, not the context itself, so
// callers dereference it to see what other modules would find. It is null if the program has no
// such export.
ExecuteContext** programExport() {
  return reinterpret_cast<ExecuteContext**>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(nullptr), "m_ExecuteContext_4D93FADE_7B9E_4286_AE07_54AF471F7E22")));
}

// F has to match the real signature of the export, as nothing checks it. The step through void*
// avoids a direct cast between unlike function types.
template <class F>
F moduleEntry(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

TEST(ExecuteContext, AProcessOfOneModuleMakesItsOwnContext) {
  ExecuteContext* context = ExecuteContext::getInstance();
  ASSERT_NE(nullptr, context);
  EXPECT_EQ(context, ExecuteContext::getInstance());
  // Two getInstance calls still make one reference: the count goes by module, not by call.
  EXPECT_EQ(1, context->refcount);
  EXPECT_EQ(256, context->slotCount);
  EXPECT_EQ(nullptr, context->extra);
  EXPECT_EQ(0, context->extraCount);
  // This needs a context in which no earlier test of the same process has allocated a slot.
  for (int i = 0; i < context->slotCount; ++i) ASSERT_EQ(nullptr, context->slot(i)) << i;
  // Other modules see it through the program's export.
  ExecuteContext** exported = programExport();
  ASSERT_NE(nullptr, exported);
  EXPECT_EQ(context, *exported);
}

TEST(ExecuteContext, SlotsHoldZeroedBlocks) {
  ExecuteContext* context = ExecuteContext::getInstance();
  EXPECT_EQ(nullptr, context->slot(7));
  auto* block = static_cast<unsigned char*>(context->allocSlot(7, 13));
  ASSERT_NE(nullptr, block);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(0, block[i]);
  EXPECT_EQ(block, context->slot(7));
  EXPECT_EQ(nullptr, context->slot(8));
  // With 256 slots the indexes run from 0 to 255, so 256 is out of range and gives null.
  EXPECT_EQ(nullptr, context->slot(256));
}

TEST(ExecuteContext, ASecondModuleAdoptsTheFirstContext) {
  HMODULE module = LoadLibraryW(L"base_context_module.dll");
  ASSERT_NE(nullptr, module) << GetLastError();
  auto held = moduleEntry<ContextFn>(module, "contextModuleHeld");
  auto instance = moduleEntry<ContextFn>(module, "contextModuleInstance");
  ASSERT_NE(nullptr, held);
  ASSERT_NE(nullptr, instance);
  // The module's export is listed but still null: the program's search skips it.
  EXPECT_EQ(nullptr, held());
  // The program makes its context before the module asks for one. The module then adopts it, and
  // the count goes from 1 to 2.
  ExecuteContext* mine = ExecuteContext::getInstance();
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ(1, mine->refcount);
  void* block = mine->allocSlot(0, 13);

  ExecuteContext* theirs = instance();
  EXPECT_EQ(mine, theirs);
  EXPECT_EQ(mine, held());
  EXPECT_EQ(2, mine->refcount);
  EXPECT_EQ(block, theirs->slot(0));

  // The module's end lets go of its reference; the context lives on with the program.
  EXPECT_TRUE(FreeLibrary(module));
  // The held and instance pointers lead into the unloaded module and must not be called from here
  // on.
  EXPECT_EQ(1, mine->refcount);
  EXPECT_EQ(block, ExecuteContext::getInstance()->slot(0));
}

TEST(ExecuteContext, ReleasingTheLastReferenceClearsTheExport) {
  ExecuteContext* first = ExecuteContext::getInstance();
  first->allocSlot(3, 100);
  ExecuteContext::releaseAtExit();
  EXPECT_EQ(nullptr, *programExport());
  // A second release finds no context and must do nothing.
  ExecuteContext::releaseAtExit();
  ExecuteContext* second = ExecuteContext::getInstance();
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(1, second->refcount);
  // Slot 3 was filled in the first context. Finding it empty proves the second is new, which
  // comparing addresses could not, as memory may be reused.
  EXPECT_EQ(nullptr, second->slot(3));
}
