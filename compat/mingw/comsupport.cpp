// The COM support functions that mingw-w64's comutil.h and comdef.h declare but do not supply.
#include <windows.h>
#include <comdef.h>
#include <comutil.h>

#include <new>

namespace _com_util {

// Converts between ANSI code page text and BSTRs, and raises COM errors with the error details an
// object offers. Each conversion asks the API for the size, allocates, then converts; null gives
// null. The caller releases the result, a BSTR with SysFreeString and a char array with delete[].
BSTR WINAPI ConvertStringToBSTR(const char* source) {
  if (source == nullptr) return nullptr;
  int count = MultiByteToWideChar(CP_ACP, 0, source, -1, nullptr, 0);
  if (count <= 0) _com_issue_error(HRESULT_FROM_WIN32(GetLastError()));
  // The count includes the terminator: "abc" gives 4, so 3 characters are requested and
  // SysAllocStringLen adds the terminator's place itself.
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(count - 1));
  if (result == nullptr) _com_issue_error(E_OUTOFMEMORY);
  MultiByteToWideChar(CP_ACP, 0, source, -1, result, count);
  return result;
}

char* WINAPI ConvertBSTRToString(BSTR source) {
  if (source == nullptr) return nullptr;
  int length = static_cast<int>(SysStringLen(source));
  int count = WideCharToMultiByte(CP_ACP, 0, source, length, nullptr, 0, nullptr, nullptr);
  char* result = new (std::nothrow) char[count + 1];
  if (result == nullptr) _com_issue_error(E_OUTOFMEMORY);
  if (count > 0) WideCharToMultiByte(CP_ACP, 0, source, length, result, count, nullptr, nullptr);
  result[count] = '\0';
  return result;
}

} // namespace _com_util

void WINAPI _com_issue_errorex(HRESULT hr, IUnknown* object, REFIID iid) {
  IErrorInfo* info = nullptr;
  ISupportErrorInfo* support = nullptr;
  if (object != nullptr && SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
    // GetErrorInfo answers S_FALSE when there is nothing to fetch, which SUCCEEDED would accept,
    // hence the comparison with S_OK.
    if (support->InterfaceSupportsErrorInfo(iid) == S_OK && GetErrorInfo(0, &info) != S_OK) info = nullptr;
    support->Release();
  }
  _com_raise_error(hr, info);
}
