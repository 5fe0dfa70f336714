// Window stations and desktops (user32): opening, the process's window station, the thread's
// desktop, their names, and their access rights.
#pragma once

#include "winsim/types.h"

#include "winsim/accessrights.h"

#define WINSTA_ENUMDESKTOPS 0x0001
#define WINSTA_READATTRIBUTES 0x0002
#define WINSTA_ACCESSCLIPBOARD 0x0004
#define WINSTA_CREATEDESKTOP 0x0008
#define WINSTA_WRITEATTRIBUTES 0x0010
#define WINSTA_ACCESSGLOBALATOMS 0x0020
#define WINSTA_EXITWINDOWS 0x0040
#define WINSTA_ENUMERATE 0x0100
#define WINSTA_READSCREEN 0x0200
#define WINSTA_ALL_ACCESS 0x037F

#define DESKTOP_READOBJECTS 0x0001
#define DESKTOP_CREATEWINDOW 0x0002
#define DESKTOP_CREATEMENU 0x0004
#define DESKTOP_HOOKCONTROL 0x0008
#define DESKTOP_JOURNALRECORD 0x0010
#define DESKTOP_JOURNALPLAYBACK 0x0020
#define DESKTOP_ENUMERATE 0x0040
#define DESKTOP_WRITEOBJECTS 0x0080
#define DESKTOP_SWITCHDESKTOP 0x0100

#define DF_ALLOWOTHERACCOUNTHOOK 0x0001

// GetUserObjectInformation's information classes.
#define UOI_FLAGS 1
#define UOI_NAME 2
#define UOI_TYPE 3
#define UOI_USER_SID 4
#define UOI_HEAPSIZE 5
#define UOI_IO 6

#define WSF_VISIBLE 0x0001

typedef struct tagUSEROBJECTFLAGS {
  BOOL fInherit;
  BOOL fReserved;
  DWORD dwFlags;
} USEROBJECTFLAGS, *PUSEROBJECTFLAGS;

extern "C" {
HWINSTA WINAPI GetProcessWindowStation(void);
BOOL WINAPI SetProcessWindowStation(HWINSTA hWinSta);
HWINSTA WINAPI OpenWindowStationW(LPCWSTR lpszWinSta, BOOL fInherit, ACCESS_MASK dwDesiredAccess);
BOOL WINAPI CloseWindowStation(HWINSTA hWinSta);
HDESK WINAPI OpenDesktopW(LPCWSTR lpszDesktop, DWORD dwFlags, BOOL fInherit, ACCESS_MASK dwDesiredAccess);
HDESK WINAPI GetThreadDesktop(DWORD dwThreadId);
BOOL WINAPI CloseDesktop(HDESK hDesktop);
BOOL WINAPI GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength, LPDWORD lpnLengthNeeded);

// winsim's own, not a Windows function: the next `count` reads of a window station's or a
// desktop's security descriptor through a handle (GetSecurityInfo) in this process fail with
// `error`, so that callers' retry paths can be tested. A count of 0 ends an earlier request.
void WINAPI WinsimFailUserObjectSecurityReads(DWORD count, DWORD error);
}

#define OpenWindowStation OpenWindowStationW
#define OpenDesktop OpenDesktopW
#define GetUserObjectInformation GetUserObjectInformationW
