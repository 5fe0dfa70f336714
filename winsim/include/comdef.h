// The COM error class _com_error and the raising functions of the COM support library.
#pragma once

#include <windows.h>

#include <new>

#include "comip.h"
#include "comutil.h"

// Carries a failed HRESULT, with an optional IErrorInfo, as a C++ exception object. The
// descriptive getters ask the IErrorInfo and give empty values when there is none, while the
// message text comes from the HRESULT alone. The object owns one reference to the IErrorInfo and
// the message buffer, and its destructor gives both back.
class _com_error {
public:
  // With fAddRef false the object takes over the caller's reference, which the destructor later
  // releases.
  _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false) noexcept
      : m_hr(hr), m_perrinfo(perrinfo), m_pszMsg(nullptr) {
    if (m_perrinfo != nullptr && fAddRef) m_perrinfo->AddRef();
  }
  // The message is not copied, since two objects would then free the same buffer; the copy builds
  // its own on demand.
  _com_error(const _com_error& that) noexcept : m_hr(that.m_hr), m_perrinfo(that.m_perrinfo), m_pszMsg(nullptr) {
    if (m_perrinfo != nullptr) m_perrinfo->AddRef();
  }
  virtual ~_com_error() {
    if (m_perrinfo != nullptr) m_perrinfo->Release();
    if (m_pszMsg != nullptr) LocalFree(m_pszMsg);
  }
  _com_error& operator=(const _com_error& that) noexcept {
    if (this != &that) {
      // Without the self-check above, this would destroy the very object that the next line copies
      // from.
      this->~_com_error();
      new (this) _com_error(that);
    }
    return *this;
  }

  HRESULT Error() const noexcept { return m_hr; }
  WORD WCode() const noexcept { return HRESULTToWCode(m_hr); }
  // Ownership stays with this object unless the caller AddRefs.
  IErrorInfo* ErrorInfo() const noexcept {
    // This gives the caller a reference of its own, which it must Release.
    if (m_perrinfo != nullptr) m_perrinfo->AddRef();
    return m_perrinfo;
  }

  _bstr_t Description() const { return field(&IErrorInfo::GetDescription); }
  _bstr_t Source() const { return field(&IErrorInfo::GetSource); }
  _bstr_t HelpFile() const { return field(&IErrorInfo::GetHelpFile); }
  DWORD HelpContext() const noexcept {
    DWORD context = 0;
    if (m_perrinfo != nullptr) m_perrinfo->GetHelpContext(&context);
    return context;
  }
  ::GUID GUID() const noexcept {
    ::GUID guid = GUID_NULL;
    if (m_perrinfo != nullptr) m_perrinfo->GetGUID(&guid);
    return guid;
  }

  // The system's text of the HRESULT without its line end, else "IDispatch error #N" for a
  // dispatch code or "Unknown error 0xN". Computed once and kept.
  const TCHAR* ErrorMessage() const noexcept {
    if (m_pszMsg == nullptr) {
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(m_hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                     reinterpret_cast<LPWSTR>(&m_pszMsg), 0, nullptr);
      if (m_pszMsg != nullptr) {
        int n = lstrlenW(m_pszMsg);
        // Requiring n > 1 keeps the n - 2 index below within the text.
        if (n > 1 && m_pszMsg[n - 1] == L'\n') {
          m_pszMsg[n - 1] = 0;
          if (m_pszMsg[n - 2] == L'\r') m_pszMsg[n - 2] = 0;
        }
      } else {
        // LocalAlloc matches the buffer FormatMessageW allocates, so the destructor can use
        // LocalFree for either. The longest fallback is 16 characters, 8 hex digits and the
        // terminator, 25 of the 32.
        m_pszMsg = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, 32 * sizeof(WCHAR)));
        if (m_pszMsg != nullptr) writeFallback(m_pszMsg);
      }
    }
    return m_pszMsg;
  }

  static HRESULT WCodeToHRESULT(WORD wCode) noexcept {
    // 0xFDFF is the last code that fits, giving 0x8004FFFF; larger ones are held at that value.
    return wCode >= 0xFE00 ? static_cast<HRESULT>(0x8004FFFF) : static_cast<HRESULT>(0x80040200 + wCode);
  }
  static WORD HRESULTToWCode(HRESULT hr) noexcept {
    return (hr >= static_cast<HRESULT>(0x80040200) && hr <= static_cast<HRESULT>(0x8004FFFF))
               ? static_cast<WORD>(hr - static_cast<HRESULT>(0x80040200))
               : 0;
  }

private:
  _bstr_t field(HRESULT (STDMETHODCALLTYPE IErrorInfo::*get)(BSTR*)) const {
    BSTR value = nullptr;
    // On success the _bstr_t takes over the BSTR without copying it.
    if (m_perrinfo != nullptr && SUCCEEDED((m_perrinfo->*get)(&value))) return _bstr_t(value, false);
    return _bstr_t();
  }
  void writeFallback(LPWSTR out) const noexcept {
    // Formatted by hand: the COM support library has no printf of its own here.
    const wchar_t* head;
    unsigned long value;
    int base;
    // 0x80040205 has code 5 and gives "IDispatch error #5"; 0x80004005 lies outside the dispatch
    // range and gives "Unknown error 0x80004005". 0x80040200 itself maps to 0, so it also takes
    // the hex form.
    WORD wCode = WCode();
    if (wCode != 0) {
      head = L"IDispatch error #";
      value = wCode;
      base = 10;
    } else {
      head = L"Unknown error 0x";
      value = static_cast<unsigned long>(static_cast<DWORD>(m_hr));
      base = 16;
    }
    int n = 0;
    for (const wchar_t* p = head; *p != 0; ++p) out[n++] = *p;
    wchar_t digits[16];
    int d = 0;
    // Digits come out lowest first and are written back in reverse. The do loop yields one digit
    // even for 0.
    do {
      digits[d++] = L"0123456789ABCDEF"[value % base];
      value /= base;
    } while (value != 0);
    while (d > 0) out[n++] = digits[--d];
    out[n] = 0;
  }

  HRESULT m_hr;
  IErrorInfo* m_perrinfo;
  mutable LPWSTR m_pszMsg;
};

[[noreturn]] void WINAPI _com_raise_error(HRESULT hr, IErrorInfo* perrinfo = nullptr);
void WINAPI _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid);
