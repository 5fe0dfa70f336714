// The thread's error object (GetErrorInfo / SetErrorInfo), CreateErrorInfo and the base GUIDs.
#include <windows.h>

#include <atomic>

extern "C" {
// Defines the base COM interface IDs and keeps one current error object per thread.
// CreateErrorInfo makes an ErrorInfo, the caller fills it through ICreateErrorInfo, queries it for
// IErrorInfo and stores that with SetErrorInfo; a later GetErrorInfo on the same thread takes it
// out. Strings are copied on the way in and on the way out, so neither side depends on the other's
// memory.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ICreateErrorInfo = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

namespace {

// Owns one reference while not null: SetErrorInfo takes it and GetErrorInfo passes it on.
thread_local IErrorInfo* threadErrorInfo = nullptr;

HRESULT copyOut(BSTR value, BSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = value == nullptr ? nullptr : SysAllocStringLen(value, SysStringLen(value));
  // A null value is a valid unset property and succeeds with a null result; only a null copy of a
  // real string means memory ran out.
  if (value != nullptr && *out == nullptr) return E_OUTOFMEMORY;
  return S_OK;
}

void assign(BSTR& target, LPOLESTR value) {
  SysFreeString(target);
  // A null value leaves the property unset, because SysAllocString returns null for it.
  target = SysAllocString(value);
}

class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
public:
  ~ErrorInfo() {
    SysFreeString(m_source);
    SysFreeString(m_description);
    SysFreeString(m_helpFile);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Both bases derive from IUnknown, so one is chosen for good: COM identity requires the same
    // IUnknown pointer whichever interface is asked.
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *out = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_ICreateErrorInfo) {
      *out = static_cast<ICreateErrorInfo*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because m_refs no longer exists after the delete.
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
    if (pGUID == nullptr) return E_INVALIDARG;
    *pGUID = m_guid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* out) override { return copyOut(m_source, out); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* out) override { return copyOut(m_description, out); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* out) override { return copyOut(m_helpFile, out); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = m_helpContext;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
    m_guid = rguid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR value) override {
    assign(m_source, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR value) override {
    assign(m_description, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR value) override {
    assign(m_helpFile, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD value) override {
    m_helpContext = value;
    return S_OK;
  }

private:
  // Starts at 1, the reference that CreateErrorInfo hands to its caller.
  std::atomic<ULONG> m_refs{1};
  GUID m_guid = GUID_NULL;
  BSTR m_source = nullptr;
  BSTR m_description = nullptr;
  BSTR m_helpFile = nullptr;
  DWORD m_helpContext = 0;
};

} // namespace

extern "C" {

HRESULT WINAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (pperrinfo == nullptr) return E_INVALIDARG;
  *pperrinfo = static_cast<ICreateErrorInfo*>(new ErrorInfo());
  return S_OK;
}

HRESULT WINAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
  if (dwReserved != 0) return E_INVALIDARG;
  // The new object is referenced before the old one is released, so storing the same object again
  // cannot destroy it. Null just empties the slot.
  if (perrinfo != nullptr) perrinfo->AddRef();
  IErrorInfo* old = threadErrorInfo;
  threadErrorInfo = perrinfo;
  if (old != nullptr) old->Release();
  return S_OK;
}

// Hands the thread's error object to the caller and clears it: it can be read once.
HRESULT WINAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
  if (pperrinfo == nullptr || dwReserved != 0) return E_INVALIDARG;
  *pperrinfo = threadErrorInfo;
  // Cleared without a Release, since the slot's reference now belongs to the caller.
  threadErrorInfo = nullptr;
  return *pperrinfo != nullptr ? S_OK : S_FALSE;
}

} // extern "C"
