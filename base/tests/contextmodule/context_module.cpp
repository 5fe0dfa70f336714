// A module beside the program with its own copy of the execution context.
#include "base/runtime/executecontext.h"

extern "C" {
__declspec(dllexport) ExecuteContext* contextModuleInstance() { return ExecuteContext::getInstance(); }
__declspec(dllexport) ExecuteContext* contextModuleHeld() { return m_ExecuteContext_4D93FADE_7B9E_4286_AE07_54AF471F7E22; }
}
