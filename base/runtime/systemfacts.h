// System facts: the UTC time, special and profile folders, the processor architecture, the
// temporary folder (created when missing) and the installed IIS version.
#pragma once

#include <windows.h>

#include <string>

// Bits of getOSArchitecture: callers test osArch64Bit ("64-bit Windows").
inline constexpr DWORD osArchX86 = 1;
inline constexpr DWORD osArch64Bit = 16;
inline constexpr DWORD osArchItanium = 16 + 2;
inline constexpr DWORD osArchX64 = 16 + 4;

SYSTEMTIME getSystemTimeUtc();
// SHGetSpecialFolderPathW of the CSIDL; a failure throws vexception
// "SHGetSpecialFolderPath failed for index N".
std::wstring getWellKnownPath(int csidl, bool create);
// GetProfilesDirectoryW ("GetProfilesDirectory failed").
std::wstring getProfilesPath();
// 1 on 32-bit x86 Windows (or without GetNativeSystemInfo), 18 on Itanium, 20 on x64; for another
// processor 16 under WOW64, else 0.
DWORD getOSArchitecture();
// GetTempPathW's folder with its trailing "\"; a missing one is created (with missing parents)
// open to Everyone.
std::wstring tempPath();
// MajorVersion in the upper and MinorVersion in the lower 16 bits, from the W3SVC parameters; a
// failure throws _com_error with the Win32 code as HRESULT.
DWORD getIisVersion();
