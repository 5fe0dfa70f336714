// The COM smart interface pointer _com_ptr_t, its IID binding _com_IIID and _COM_SMARTPTR_TYPEDEF.
#pragma once

#include <windows.h>

#include <cstddef>

#include "comutil.h"

// The interface's IID, looked up by __uuidof; each interface header specialises it.
template <typename Interface>
struct winsim_uuidof;

// Takes the name of an interface type, not an expression. A type without a specialisation fails to
// compile, because the primary template is declared but not defined.
#define __uuidof(Interface) (winsim_uuidof<Interface>::iid())
#define WINSIM_UUIDOF(Interface, IID_)                  \
  template <>                                           \
  struct winsim_uuidof<Interface> {                     \
    static const IID& iid() noexcept { return IID_; } \
  }

// Ties an interface to its IID at compile time. The IID's address is a template argument, so it
// must name an object with static storage, not a local.
template <typename Interface, const IID* piid>
class _com_IIID {
public:
  typedef Interface* Pointer;
  typedef Interface ThisInterface;
  static const IID& GetIID() noexcept { return *piid; }
};

// Owns one reference to a COM object and releases it on destruction. Pointers of its own interface
// type are shared by AddRef, while other interface types go through QueryInterface. Attach and
// Detach move a reference in or out without changing the count. The public AddRef and Release
// report a null pointer as E_POINTER, whereas the private _AddRef and _Release ignore it.
template <typename IIID>
class _com_ptr_t {
public:
  typedef typename IIID::ThisInterface Interface;

  static const IID& GetIID() noexcept { return IIID::GetIID(); }

  _com_ptr_t() noexcept : m_pInterface(nullptr) {}
  _com_ptr_t(std::nullptr_t) noexcept : m_pInterface(nullptr) {}
  // A literal 0 (the SDK's NULL) only; any other integer is refused as E_POINTER.
  _com_ptr_t(int null) : m_pInterface(nullptr) {
    if (null != 0) _com_issue_error(E_POINTER);
  }
  _com_ptr_t(Interface* pInterface) noexcept : m_pInterface(pInterface) { _AddRef(); }
  // With fAddRef false the reference the caller already holds passes to this object.
  _com_ptr_t(Interface* pInterface, bool fAddRef) noexcept : m_pInterface(pInterface) {
    if (fAddRef) _AddRef();
  }
  _com_ptr_t(const _com_ptr_t& cp) noexcept : m_pInterface(cp.m_pInterface) { _AddRef(); }
  // The source is set to null so that its destructor does not release the reference moved here.
  _com_ptr_t(_com_ptr_t&& cp) noexcept : m_pInterface(cp.m_pInterface) { cp.m_pInterface = nullptr; }
  // Another interface's pointer is queried for this one; a failed query leaves this one null.
  template <typename OtherIIID>
  _com_ptr_t(const _com_ptr_t<OtherIIID>& p) : m_pInterface(nullptr) {
    queryFrom(static_cast<IUnknown*>(p.GetInterfacePtr()));
  }
  template <typename Other>
  _com_ptr_t(Other* p) : m_pInterface(nullptr) {
    queryFrom(static_cast<IUnknown*>(p));
  }
  _com_ptr_t(const CLSID& clsid, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL)
      : m_pInterface(nullptr) {
    HRESULT hr = CreateInstance(clsid, pOuter, dwClsContext);
    // An object that lacks this interface leaves the pointer null, as a failed query does; other
    // failures are raised.
    if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  }
  explicit _com_ptr_t(LPCWSTR progID, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL)
      : m_pInterface(nullptr) {
    HRESULT hr = CreateInstance(progID, pOuter, dwClsContext);
    if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  }
  ~_com_ptr_t() { _Release(); }

  _com_ptr_t& operator=(Interface* pInterface) noexcept {
    if (m_pInterface != pInterface) {
      Interface* old = m_pInterface;
      m_pInterface = pInterface;
      // The new pointer is counted before the old one is released, since that release may destroy
      // an object that holds the last other reference to the new one.
      _AddRef();
      if (old != nullptr) old->Release();
    }
    return *this;
  }
  _com_ptr_t& operator=(const _com_ptr_t& cp) noexcept { return operator=(cp.m_pInterface); }
  _com_ptr_t& operator=(_com_ptr_t&& cp) noexcept {
    // Self-move would otherwise release the object and then set the pointer to null.
    if (this != &cp) {
      _Release();
      m_pInterface = cp.m_pInterface;
      cp.m_pInterface = nullptr;
    }
    return *this;
  }
  _com_ptr_t& operator=(std::nullptr_t) noexcept {
    _Release();
    m_pInterface = nullptr;
    return *this;
  }
  _com_ptr_t& operator=(int null) {
    if (null != 0) _com_issue_error(E_POINTER);
    return operator=(nullptr);
  }
  template <typename OtherIIID>
  _com_ptr_t& operator=(const _com_ptr_t<OtherIIID>& p) {
    // The query finishes before Attach releases the old pointer, and Detach passes its reference
    // on, so the count stays balanced. A failed query therefore assigns null.
    _com_ptr_t queried(p);
    Attach(queried.Detach());
    return *this;
  }
  template <typename Other>
  _com_ptr_t& operator=(Other* p) {
    _com_ptr_t queried(p);
    Attach(queried.Detach());
    return *this;
  }

  // Takes over the caller's reference; the overload with fAddRef true adds one and leaves the
  // caller's alone.
  void Attach(Interface* pInterface) noexcept {
    _Release();
    m_pInterface = pInterface;
  }
  void Attach(Interface* pInterface, bool fAddRef) noexcept {
    _Release();
    m_pInterface = pInterface;
    if (fAddRef) _AddRef();
  }
  // The caller receives the reference and must release it.
  Interface* Detach() noexcept {
    Interface* old = m_pInterface;
    m_pInterface = nullptr;
    return old;
  }
  void AddRef() {
    if (m_pInterface == nullptr) _com_issue_error(E_POINTER);
    m_pInterface->AddRef();
  }
  void Release() {
    if (m_pInterface == nullptr) _com_issue_error(E_POINTER);
    m_pInterface->Release();
    // Set to null so that the destructor does not release the same reference again.
    m_pInterface = nullptr;
  }

  Interface* GetInterfacePtr() const noexcept { return m_pInterface; }
  // Chosen for a non-const pointer. Writing through the reference bypasses the counting, so the
  // writer must balance the references itself.
  Interface*& GetInterfacePtr() noexcept { return m_pInterface; }
  operator Interface*() const noexcept { return m_pInterface; }
  Interface& operator*() const {
    if (m_pInterface == nullptr) _com_issue_error(E_POINTER);
    return *m_pInterface;
  }
  // Releases what is held first: the address is filled by an out parameter.
  Interface** operator&() noexcept {
    _Release();
    // If the call given this address fails without writing, the pointer is then null and not the
    // released object.
    m_pInterface = nullptr;
    return &m_pInterface;
  }
  Interface* operator->() const {
    if (m_pInterface == nullptr) _com_issue_error(E_POINTER);
    return m_pInterface;
  }
  explicit operator bool() const noexcept { return m_pInterface != nullptr; }
  bool operator!() const noexcept { return m_pInterface == nullptr; }

  bool operator==(std::nullptr_t) const noexcept { return m_pInterface == nullptr; }
  bool operator!=(std::nullptr_t) const noexcept { return m_pInterface != nullptr; }
  // Identity: two pointers are equal when both reach the same object's IUnknown.
  template <typename Other>
  bool operator==(Other* p) const {
    return CompareUnknown(static_cast<IUnknown*>(p)) == 0;
  }
  template <typename OtherIIID>
  bool operator==(const _com_ptr_t<OtherIIID>& p) const {
    return CompareUnknown(static_cast<IUnknown*>(p.GetInterfacePtr())) == 0;
  }
  template <typename Other>
  bool operator!=(Other* p) const {
    return !operator==(p);
  }
  template <typename OtherIIID>
  bool operator!=(const _com_ptr_t<OtherIIID>& p) const {
    return !operator==(p);
  }

  HRESULT CreateInstance(const CLSID& rclsid, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept {
    _Release();
    // The old object is gone even when creation fails, and the pointer must not keep its address.
    m_pInterface = nullptr;
    return CoCreateInstance(rclsid, pOuter, dwClsContext, GetIID(), reinterpret_cast<void**>(&m_pInterface));
  }
  HRESULT CreateInstance(LPCWSTR clsidString, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept {
    if (clsidString == nullptr) return E_INVALIDARG;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(clsidString, &clsid);
    // An unknown ProgID returns before anything is released, so the object held so far stays.
    if (FAILED(hr)) return hr;
    return CreateInstance(clsid, pOuter, dwClsContext);
  }

  template <typename Other>
  HRESULT QueryInterface(const IID& iid, Other*& p) noexcept {
    // With no object held, p is left unwritten, so callers must test the result before using it.
    // On success the caller owns the new reference.
    if (m_pInterface == nullptr) return E_POINTER;
    return m_pInterface->QueryInterface(iid, reinterpret_cast<void**>(&p));
  }
  template <typename Other>
  HRESULT QueryInterface(const IID& iid, Other** p) noexcept {
    if (m_pInterface == nullptr) return E_POINTER;
    return m_pInterface->QueryInterface(iid, reinterpret_cast<void**>(p));
  }

private:
  void _AddRef() noexcept {
    if (m_pInterface != nullptr) m_pInterface->AddRef();
  }
  void _Release() noexcept {
    if (m_pInterface != nullptr) m_pInterface->Release();
  }
  void queryFrom(IUnknown* p) {
    if (p != nullptr) {
      // QueryInterface has already added the reference kept here. The old value is overwritten
      // without a release, which is right because both callers are constructors that have just set
      // it to null.
      HRESULT hr = p->QueryInterface(GetIID(), reinterpret_cast<void**>(&m_pInterface));
      if (FAILED(hr)) m_pInterface = nullptr;
    }
  }
  int CompareUnknown(IUnknown* p) const {
    // Two nulls are equal, and a null differs from any object. The result is just 0 or 1 and gives
    // no ordering.
    if (m_pInterface == nullptr || p == nullptr) return m_pInterface == nullptr && p == nullptr ? 0 : 1;
    IUnknown* mine = nullptr;
    IUnknown* theirs = nullptr;
    // One object may hand out different addresses for different interfaces, but COM requires the
    // same IUnknown address each time, so these are the pointers to compare. Each query adds a
    // reference that is released below.
    m_pInterface->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&mine));
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&theirs));
    int result = mine == theirs ? 0 : 1;
    if (mine != nullptr) mine->Release();
    if (theirs != nullptr) theirs->Release();
    return result;
  }

  Interface* m_pInterface;
};

// Pastes Ptr onto the name: IDispatch gives the type IDispatchPtr. The interface name must be a
// single identifier for this to work.
#define _COM_SMARTPTR_TYPEDEF(Interface, IID_) \
  typedef _com_ptr_t<_com_IIID<Interface, &IID_>> Interface##Ptr

// These specialisations need the complete primary template name in scope and stand at namespace
// level; each use supplies the closing semicolon.
WINSIM_UUIDOF(IUnknown, IID_IUnknown);
WINSIM_UUIDOF(IDispatch, IID_IDispatch);
WINSIM_UUIDOF(IErrorInfo, IID_IErrorInfo);
_COM_SMARTPTR_TYPEDEF(IUnknown, IID_IUnknown);
_COM_SMARTPTR_TYPEDEF(IDispatch, IID_IDispatch);
_COM_SMARTPTR_TYPEDEF(IErrorInfo, IID_IErrorInfo);
