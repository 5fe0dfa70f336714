// System facts: the computer name, the processor and memory layout the process sees, the system
// time, the Windows folders and the temporary folder.
#pragma once

#include "winsim/types.h"

// Reports facts about the machine and the process's view of it: computer name, processor and
// memory layout, time and system folders. The name length excludes the terminator, so a buffer
// needs 15 + 1 = 16 characters. Results are written to memory the caller provides.
#define MAX_COMPUTERNAME_LENGTH 15

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_MIPS 1
#define PROCESSOR_ARCHITECTURE_ALPHA 2
#define PROCESSOR_ARCHITECTURE_PPC 3
#define PROCESSOR_ARCHITECTURE_SHX 4
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_ALPHA64 7
#define PROCESSOR_ARCHITECTURE_MSIL 8
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_IA32_ON_WIN64 10
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

#define PROCESSOR_INTEL_386 386
#define PROCESSOR_INTEL_486 486
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_INTEL_IA64 2200
#define PROCESSOR_AMD_X8664 8664

typedef struct _SYSTEM_INFO {
  // The old OEM id overlays the architecture and reserved words, so writing dwOemId also changes
  // the architecture.
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  // Reserved regions start at multiples of this, which on Windows is larger than a page: 64 KB
  // against 4 KB.
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

extern "C" {
BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);

// What the process sees (a 32-bit process under WOW64) and what the machine is (x64).
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);

// Returns the length without the terminator on success, but the size with it when the buffer is
// too small, so a result of uSize or more means nothing usable was copied.
UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT WINAPI GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize);

// Takes the size first, unlike the folder functions above.
DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
}

#define GetComputerName GetComputerNameW
#define GetWindowsDirectory GetWindowsDirectoryW
#define GetSystemWindowsDirectory GetSystemWindowsDirectoryW
#define GetSystemDirectory GetSystemDirectoryW
#define GetSystemWow64Directory GetSystemWow64DirectoryW
#define GetTempPath GetTempPathW
