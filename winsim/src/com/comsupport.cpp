// The COM support library's functions: raising _com_error and the BSTR/ANSI conversions.
#include <windows.h>
#include <comdef.h>

#include <new>

// Turns COM failures into _com_error exceptions and converts strings between ANSI and BSTR,
// reporting failures the same way. The issue functions end in _com_raise_error and so do not
// return.
void WINAPI _com_raise_error(HRESULT hr, IErrorInfo* perrinfo) {
  throw _com_error(hr, perrinfo);
}

void WINAPI _com_issue_error(HRESULT hr) {
  _com_raise_error(hr, nullptr);
}

// The object's error information is taken only when it says it supports it for that interface.
void WINAPI _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid) {
  IErrorInfo* info = nullptr;
  ISupportErrorInfo* support = nullptr;
  if (punk != nullptr && SUCCEEDED(punk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
    // Support is asked first because GetErrorInfo empties the thread's slot when read.
    if (support->InterfaceSupportsErrorInfo(riid) != S_OK || GetErrorInfo(0, &info) != S_OK) info = nullptr;
    support->Release();
  }
  _com_raise_error(hr, info);
}

namespace _com_util {

BSTR WINAPI ConvertStringToBSTR(const char* pSrc) {
  if (pSrc == nullptr) return nullptr;
  int count = MultiByteToWideChar(CP_ACP, 0, pSrc, -1, nullptr, 0);
  if (count <= 0) _com_issue_error(HRESULT_FROM_WIN32(GetLastError()));
  // With length -1 the count includes the terminator: "abc" gives 4, so 3 characters are requested
  // and SysAllocStringLen adds room for the null.
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(count - 1));
  if (result == nullptr) _com_issue_error(E_OUTOFMEMORY);
  MultiByteToWideChar(CP_ACP, 0, pSrc, -1, result, count);
  return result;
}

char* WINAPI ConvertBSTRToString(BSTR pSrc) {
  if (pSrc == nullptr) return nullptr;
  int length = static_cast<int>(SysStringLen(pSrc));
  // The explicit length keeps embedded nulls and leaves the terminator out of count. Zero is
  // handled apart because WideCharToMultiByte rejects an empty length.
  int count = length == 0 ? 0 : WideCharToMultiByte(CP_ACP, 0, pSrc, length, nullptr, 0, nullptr, nullptr);
  char* result = new (std::nothrow) char[count + 1];
  if (result == nullptr) _com_issue_error(E_OUTOFMEMORY);
  if (count > 0) WideCharToMultiByte(CP_ACP, 0, pSrc, length, result, count, nullptr, nullptr);
  result[count] = '\0';
  return result;
}

} // namespace _com_util
