// System facts. The failures carry the operation's name as their location; getIisVersion's are
// COM errors, which is what its callers catch.
#include "base/runtime/systemfacts.h"

#include <comdef.h>
#include <shlobj.h>
#include <userenv.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/fs/fileutils.h"
#include "base/runtime/raise.h"
#include "base/runtime/vexception.h"
#include "base/security/securitydescriptor.h"
#include "base/security/securityentrylist.h"
#include "base/security/vsid.h"

namespace {

// Answers questions about the Windows installation through fresh system calls each time, caching
// nothing. Folder and architecture failures go through raiseOsError or vexception, while the
// registry helpers throw _com_error for getIisVersion. The kernel32 entries are looked up at run
// time, so an absent one becomes a null pointer to handle. tempPath, and getWellKnownPath on
// request, may also create the folder they return.
typedef void(WINAPI* NativeSystemInfoFunction)(LPSYSTEM_INFO);
typedef BOOL(WINAPI* IsWow64ProcessFunction)(HANDLE, PBOOL);

FARPROC kernel32Entry(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"Kernel32");
  return kernel == nullptr ? nullptr : GetProcAddress(kernel, name);
}

// Wraps the Win32 code as an HRESULT: ERROR_FILE_NOT_FOUND (2) becomes 0x80070002.
[[noreturn]] void comFailure(DWORD code) {
  throw _com_error(HRESULT_FROM_WIN32(code));
}

DWORD readDword(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = sizeof(DWORD);
  // Four bytes are asked for, but a string value is written in WCHAR elements, which are wider than
  // two bytes on some builds: the buffer has room for that.
  WCHAR data[sizeof(DWORD)] = {};
  // The size passed stays at four bytes although the buffer is larger, so longer data fails with
  // ERROR_MORE_DATA before its type is looked at.
  const LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  if (status != ERROR_SUCCESS) comFailure(static_cast<DWORD>(status));
  if (type != REG_DWORD) comFailure(ERROR_INVALID_DATA);
  DWORD value = 0;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// Built only after a successful open; it closes the key even when readDword throws.
struct KeyCloser {
  HKEY key;
  ~KeyCloser() { RegCloseKey(key); }
};

} // namespace

SYSTEMTIME getSystemTimeUtc() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return now;
}

std::wstring getWellKnownPath(int csidl, bool create) {
  WCHAR path[MAX_PATH];
  if (!SHGetSpecialFolderPathW(nullptr, path, csidl, create ? TRUE : FALSE)) {
    throw vexception(L"SHGetSpecialFolderPath failed for index " + std::to_wstring(csidl),
                     SourceLocation(L"", "getWellKnownPath", __LINE__));
  }
  return path;
}

std::wstring getProfilesPath() {
  WCHAR path[MAX_PATH + 1];
  DWORD size = MAX_PATH + 1;
  if (!GetProfilesDirectoryW(path, &size)) {
    raiseOsError(L"GetProfilesDirectory failed", GetLastError(), SourceLocation(L"", "getProfilesPath", __LINE__));
  }
  return path;
}

DWORD getOSArchitecture() {
  auto nativeInfo = reinterpret_cast<NativeSystemInfoFunction>(kernel32Entry("GetNativeSystemInfo"));
  if (nativeInfo == nullptr) return osArchX86;
  SYSTEM_INFO info{};
  // Reports the real processor even to a 32-bit process under WOW64, where GetSystemInfo would
  // describe the emulated one.
  nativeInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return osArchX86;
    case PROCESSOR_ARCHITECTURE_IA64:
      return osArchItanium;
    case PROCESSOR_ARCHITECTURE_AMD64:
      return osArchX64;
    default:
      break;
  }
  // Only processors not named above get here; a native process on one of them gets 0, since WOW64
  // is then false.
  auto isWow64 = reinterpret_cast<IsWow64ProcessFunction>(kernel32Entry("IsWow64Process"));
  if (isWow64 == nullptr) return 0;
  BOOL wow64 = FALSE;
  if (!isWow64(GetCurrentProcess(), &wow64)) {
    raiseOsError(L"Unable to determinate windows type", GetLastError(),
                 SourceLocation(L"", "getOSArchitecture", __LINE__));
  }
  return wow64 ? osArch64Bit : 0;
}

std::wstring tempPath() {
  // With no buffer the call returns the length needed, terminating null included.
  const DWORD length = GetTempPathW(0, nullptr);
  if (length == 0) raiseOsError(L"GetTempPath", GetLastError(), SourceLocation(L"", "tempPath", __LINE__));
  std::vector<WCHAR> buffer(length + 1, 0);
  const DWORD written = GetTempPathW(length + 1, buffer.data());
  if (written == 0) raiseOsError(L"GetTempPath", GetLastError(), SourceLocation(L"", "tempPath", __LINE__));
  std::wstring path(buffer.data());
  // GetTempPathW does not check that the folder exists. One that is already there skips this
  // branch and keeps its own permissions.
  if (path.empty() || !fileExist(path)) {
    // Every process of the panel, whatever its account, shares this folder.
    SecurityDescriptor everyone(explicitAccessList(VSID::everyone(), GENERIC_ALL, false), false);
    makeDirs(path, everyone.attributes());
  }
  return path;
}

DWORD getIisVersion() {
  HKEY key = nullptr;
  const LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters", 0,
                                    KEY_QUERY_VALUE, &key);
  if (status != ERROR_SUCCESS) comFailure(static_cast<DWORD>(status));
  KeyCloser closer{key};
  const DWORD major = readDword(key, L"MajorVersion");
  const DWORD minor = readDword(key, L"MinorVersion");
  // Version 7.5 gives 0x00070005. The masks keep an oversized minor number from spilling into the
  // major half.
  return ((major & 0xFFFF) << 16) | (minor & 0xFFFF);
}
