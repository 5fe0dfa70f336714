// BSTRs with the Windows layout: a 4-byte byte length in front of the characters and a null after.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t prefix = sizeof(DWORD);

// Room for the given number of bytes of text (the byte length counts UTF-16 bytes: two per unit)
// plus a terminator, with the prefix in front.
BSTR allocateBytes(std::size_t bytes) {
  std::size_t units = (bytes + 1) / 2;
  if (bytes > std::numeric_limits<DWORD>::max() - 2 ||
      units > (std::numeric_limits<std::size_t>::max() - prefix) / sizeof(wchar_t) - 2) {
    return nullptr;
  }
  // Room for whole units plus a full terminator, whatever the width of wchar_t.
  char* block = static_cast<char*>(std::malloc(prefix + (units + 1) * sizeof(wchar_t) + 1));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<DWORD*>(block) = static_cast<DWORD>(bytes);
  return reinterpret_cast<BSTR>(block + prefix);
}

} // namespace

extern "C" {

BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  BSTR s = allocateBytes(static_cast<std::size_t>(ui) * 2);
  if (s == nullptr) return nullptr;
  if (strIn != nullptr) std::memcpy(s, strIn, static_cast<std::size_t>(ui) * sizeof(wchar_t));
  s[ui] = 0;
  return s;
}

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  UINT n = 0;
  while (psz[n] != 0) ++n;
  return SysAllocStringLen(psz, n);
}

BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len) {
  BSTR s = allocateBytes(len);
  if (s == nullptr) return nullptr;
  char* bytes = reinterpret_cast<char*>(s);
  if (psz != nullptr) std::memcpy(bytes, psz, len);
  // A null byte after the text and a null unit after the last whole unit.
  std::memset(bytes + len, 0, 1);
  s[len / 2] = 0;
  if (len % 2 != 0) std::memset(bytes + len, 0, sizeof(wchar_t));
  return s;
}

void WINAPI SysFreeString(BSTR bstrString) {
  if (bstrString != nullptr) std::free(reinterpret_cast<char*>(bstrString) - prefix);
}

UINT WINAPI SysStringByteLen(BSTR bstr) {
  return bstr == nullptr ? 0 : *reinterpret_cast<const DWORD*>(reinterpret_cast<const char*>(bstr) - prefix);
}

UINT WINAPI SysStringLen(BSTR pbstr) {
  return SysStringByteLen(pbstr) / 2;
}

INT WINAPI SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, unsigned int len) {
  if (pbstr == nullptr) return FALSE;
  // The source may lie inside the old string: copy before freeing.
  BSTR fresh = SysAllocStringLen(psz, len);
  if (fresh == nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (pbstr == nullptr) return FALSE;
  if (psz == nullptr) {
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  UINT n = 0;
  while (psz[n] != 0) ++n;
  return SysReAllocStringLen(pbstr, psz, n);
}

} // extern "C"
