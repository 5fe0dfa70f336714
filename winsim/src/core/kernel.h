// winsim's kernel objects and the process handle table (internal to winsim).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace winsim {

// Every object a HANDLE can name derives from this; the table keeps it alive while a handle is open.
class KernelObject {
public:
  virtual ~KernelObject() = default;
  // Called when a handle to the object is closed (the object may still be alive through others).
  virtual void onHandleClosed() {}
  // GetSecurityInfo and SetSecurityInfo on a handle reach the object through these. The query
  // fills a self-relative descriptor holding the parts that `info` asks for; the update applies
  // the parts of a descriptor (either form) that `info` names. Both answer a Win32 code; objects
  // without a descriptor refuse with ERROR_INVALID_HANDLE.
  virtual DWORD querySecurity(DWORD info, std::vector<unsigned char>& selfRelative) {
    (void)info;
    (void)selfRelative;
    return ERROR_INVALID_HANDLE;
  }
  virtual DWORD applySecurity(DWORD info, void* descriptor) {
    (void)info;
    (void)descriptor;
    return ERROR_INVALID_HANDLE;
  }
};

// Pseudo-handles, as on Windows.
inline HANDLE const currentProcessPseudoHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
inline HANDLE const currentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// Inserts an object and returns a new handle (a multiple of 4, never null or a pseudo-handle).
HANDLE insertHandle(std::shared_ptr<KernelObject> object, DWORD access = 0);
// The object a handle names, or null (last error untouched).
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);
// The access mask a handle was opened with.
DWORD handleAccess(HANDLE handle);

template <class T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}

// The machine directory named by WINSIM_ROOT; aborts with a clear message when it is not set.
const std::string& machineRoot();
// The machine directory, or empty when WINSIM_ROOT is not set.
std::string machineRootOrEmpty();

} // namespace winsim
