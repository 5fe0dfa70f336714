// Activation: CLSIDFromProgID and CoCreateInstance over the classes this process carries.
#include <windows.h>

#include <cwctype>

#include "com/apartment.h"
#include "com/msxml/dom.h"

namespace {

// Resolves ProgIDs to CLSIDs and creates objects from CLSIDs using two fixed tables instead of the
// registry. A caller usually passes the CLSID from CLSIDFromProgID on to CoCreateInstance, which,
// unlike the lookup, needs COM initialised on the calling thread.
struct ProgId {
  const wchar_t* name;
  const CLSID* clsid;
};

// ProgIDs are registry key names: matched without regard to case.
const ProgId progIds[] = {
    {L"Msxml2.DOMDocument", &CLSID_DOMDocument},
    {L"Msxml2.DOMDocument.3.0", &CLSID_DOMDocument30},
};

struct ComClass {
  const CLSID* clsid;
  HRESULT (*create)(REFIID riid, void** ppv);
};

// A class listed here but not in progIds can be created only by its CLSID.
const ComClass classes[] = {
    {&CLSID_DOMDocument, winsim::msxml::createDocument},
    {&CLSID_DOMDocument26, winsim::msxml::createDocument},
    {&CLSID_DOMDocument30, winsim::msxml::createDocument},
};

bool sameName(const wchar_t* a, const wchar_t* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  }
  // Equal only if both strings ended together: "Msxml2.DOMDocument" against
  // "Msxml2.DOMDocument.3.0" stops at null versus '.' and fails.
  return *a == *b;
}

} // namespace

extern "C" {

HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  for (const ProgId& entry : progIds) {
    if (sameName(entry.name, lpszProgID)) {
      *lpclsid = *entry.clsid;
      return S_OK;
    }
  }
  *lpclsid = GUID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // The output is already null at this point, so the early returns below leave no stale pointer
  // behind.
  if (!winsim::comInitializedOnThread()) return CO_E_NOTINITIALIZED;
  for (const ComClass& entry : classes) {
    if (*entry.clsid != rclsid) continue;
    // Every class here is an in-process server.
    if ((dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) return REGDB_E_CLASSNOTREG;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    return entry.create(riid, ppv);
  }
  return REGDB_E_CLASSNOTREG;
}

} // extern "C"
