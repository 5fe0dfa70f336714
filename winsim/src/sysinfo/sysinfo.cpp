// The processor and memory layout (a 32-bit process on x64 Windows), the system time, the
// Windows folders and the temporary folder.
#include <windows.h>

#include "sysinfo/folders.h"

#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

// The files family resolves relative paths; without it a value is taken as it stands.
#pragma weak GetFullPathNameW

namespace {

DWORD processorCount() {
  static const DWORD count = [] {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1) n = 1;
    // A 32-bit process sees at most 32 processors in its mask.
    return static_cast<DWORD>(n > 32 ? 32 : n);
  }();
  return count;
}

void fill(LPSYSTEM_INFO info, bool native) {
  std::memset(info, 0, sizeof *info);
  info->wProcessorArchitecture = native ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(0x00010000));
  // Without the large-address-aware flag a 32-bit process has the lower 2 GB.
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(0x7FFEFFFF));
  const DWORD n = processorCount();
  info->dwActiveProcessorMask = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
  info->dwNumberOfProcessors = n;
  info->dwProcessorType = native ? PROCESSOR_AMD_X8664 : PROCESSOR_INTEL_PENTIUM;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
  info->wProcessorRevision = 0x3A09;
}

// The UINT-sized copy rule of the Windows-folder functions: the length without the terminator
// when it fits, else the size needed with it.
UINT copyFolder(const std::wstring& text, LPWSTR buffer, UINT size) {
  const UINT length = static_cast<UINT>(text.size());
  if (buffer == nullptr || size <= length) return length + 1;
  std::memcpy(buffer, text.c_str(), (length + 1) * sizeof(WCHAR));
  return length;
}

bool environmentValue(const wchar_t* name, std::wstring& value) {
  WCHAR small[MAX_PATH + 1];
  DWORD n = GetEnvironmentVariableW(name, small, MAX_PATH + 1);
  if (n == 0) return false;
  if (n <= MAX_PATH) {
    value.assign(small, n);
    return true;
  }
  std::wstring big(n, L'\0');
  DWORD got = GetEnvironmentVariableW(name, big.data(), n);
  if (got == 0 || got >= n) return false;
  big.resize(got);
  value = big;
  return true;
}

std::wstring fullPath(const std::wstring& path) {
  if (&GetFullPathNameW == nullptr) return path;
  WCHAR small[MAX_PATH + 1];
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH + 1, small, nullptr);
  if (n == 0) return path;
  if (n <= MAX_PATH) return std::wstring(small, n);
  std::wstring big(n, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), n, big.data(), nullptr);
  if (got == 0 || got >= n) return path;
  big.resize(got);
  return big;
}

} // namespace

extern "C" {

void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (lpSystemInfo != nullptr) fill(lpSystemInfo, false);
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (lpSystemInfo != nullptr) fill(lpSystemInfo, true);
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  const time_t seconds = now.tv_sec;
  gmtime_r(&seconds, &parts);
  lpSystemTime->wYear = static_cast<WORD>(parts.tm_year + 1900);
  lpSystemTime->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  lpSystemTime->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  lpSystemTime->wDay = static_cast<WORD>(parts.tm_mday);
  lpSystemTime->wHour = static_cast<WORD>(parts.tm_hour);
  lpSystemTime->wMinute = static_cast<WORD>(parts.tm_min);
  // A leap second reads as the last second of its minute.
  lpSystemTime->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  lpSystemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return copyFolder(winsim::folders::windowsFolder(), lpBuffer, uSize);
}

UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return copyFolder(winsim::folders::windowsFolder(), lpBuffer, uSize);
}

UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return copyFolder(winsim::folders::systemFolder(), lpBuffer, uSize);
}

UINT WINAPI GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return copyFolder(winsim::folders::systemWow64Folder(), lpBuffer, uSize);
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::wstring path;
  if (!environmentValue(L"TMP", path) && !environmentValue(L"TEMP", path) && !environmentValue(L"USERPROFILE", path)) {
    path = winsim::folders::windowsFolder();
  }
  path = fullPath(path);
  if (path.empty() || path.back() != L'\\') path.push_back(L'\\');
  const DWORD length = static_cast<DWORD>(path.size());
  if (lpBuffer == nullptr || nBufferLength <= length) {
    return length + 1;
  }
  std::memcpy(lpBuffer, path.c_str(), (length + 1) * sizeof(WCHAR));
  return length;
}

} // extern "C"
