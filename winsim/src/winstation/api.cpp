// The window-station and desktop functions. Every process starts on the interactive window
// station "WinSta0" and every thread on its desktop "Default"; opening either runs the access
// check of the caller's current token against the object's stored descriptor.
#include <windows.h>

#include "security/accesscheck.h"
#include "tokens/token.h"
#include "winstation/userobject.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

using namespace winsim;
using namespace winsim::winstation;

namespace {

// One instance serves the whole process, and its fields are read and written under lock. The
// handles start out null and are made on first request, so a process that never asks for its
// station or desktop never triggers the access check behind them.
struct ProcessState {
  std::mutex lock;
  HWINSTA initialStation = nullptr;
  HWINSTA currentStation = nullptr;
  HDESK initialDesktop = nullptr;
};

// The function-local static is built on the first call, and the language makes that safe when
// several threads arrive together.
ProcessState& state() {
  static ProcessState s;
  return s;
}

// The access a token gets to a named object; ERROR_ACCESS_DENIED when it gets less than asked.
DWORD openAccess(const NamedObject& object, DWORD desired, DWORD& granted) {
  std::vector<BYTE> descriptor;
  DWORD status = readDescriptor(object, descriptor);
  if (status != NO_ERROR) return status;
  auto token = effectiveToken();
  if (token == nullptr) return ERROR_NO_TOKEN;
  // A request for no rights succeeds without consulting the DACL, but only after the descriptor
  // and the token were both obtained, so those failures are still reported.
  if (desired == 0) {
    granted = 0;
    return NO_ERROR;
  }
  return security::accessCheck(descriptor.data(), token->snapshot(), desired, mappingOf(object.kind), granted);
}

// The handle the process starts with: whatever the process's token may do with the object.
HANDLE initialHandle(const NamedObject& object) {
  DWORD granted = 0;
  // MAXIMUM_ALLOWED asks for whatever the DACL gives instead of a fixed set. A failed check is not
  // passed on: the mask is reset to 0 and the caller still gets a handle, one that carries no
  // rights.
  if (openAccess(object, MAXIMUM_ALLOWED, granted) != NO_ERROR) granted = 0;
  return insertHandle(std::make_shared<UserObject>(object, granted, false), granted);
}

// The caller must already hold s.lock; the function does not take it, and std::mutex cannot be
// locked twice by one thread. The result of findStation is dereferenced unchecked because
// "WinSta0" is a fixed entry of the station table.
HWINSTA currentStationLocked(ProcessState& s) {
  if (s.currentStation == nullptr) {
    s.initialStation = static_cast<HWINSTA>(initialHandle(*findStation(L"WinSta0")));
    s.currentStation = s.initialStation;
  }
  return s.currentStation;
}

std::shared_ptr<UserObject> userObject(HANDLE handle, Kind kind) {
  auto object = lookupHandleAs<UserObject>(handle);
  // The kind test keeps a desktop handle from passing where a station is expected, and the
  // reverse, although both are UserObject.
  if (object == nullptr || object->kind() != kind) return nullptr;
  return object;
}

bool hasSeparator(const wchar_t* name) {
  for (const wchar_t* p = name; *p != 0; ++p) {
    if (*p == L'\\') return true;
  }
  return false;
}

BOOL closeUserObject(HANDLE handle, Kind kind, HANDLE busy) {
  if (userObject(handle, kind) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The comparison is by handle value, so a second handle opened on the same station or desktop
  // can still be closed while the one in use is refused.
  if (handle == busy) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  return CloseHandle(handle);
}

BOOL copyText(const std::wstring& text, PVOID buffer, DWORD length, LPDWORD needed) {
  // Two bytes per UTF-16 unit, the terminator included.
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * 2);
  // The needed size is reported before the buffer is checked, so a caller can pass a null buffer
  // to learn it. "Default" has 7 units, which gives (7 + 1) * 2 = 16 bytes.
  if (needed != nullptr) *needed = bytes;
  if (buffer == nullptr || length < bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<WCHAR*>(buffer);
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = text[i];
  out[text.size()] = 0;
  return TRUE;
}

// A handle on a window station or desktop found by name (null: none of that name), with the access
// its DACL grants the caller.
HANDLE openNamed(const NamedObject* object, ACCESS_MASK desired, BOOL inherit) {
  if (object == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  DWORD granted = 0;
  if (DWORD status = openAccess(*object, desired, granted); status != NO_ERROR) {
    SetLastError(status);
    return nullptr;
  }
  // The granted mask goes both into the handle entry and into the object, where querySecurity and
  // applySecurity test it later. Rights are therefore fixed at open time.
  return insertHandle(std::make_shared<UserObject>(*object, granted, inherit != FALSE), granted);
}

} // namespace

extern "C" {

HWINSTA WINAPI GetProcessWindowStation(void) {
  ProcessState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return currentStationLocked(s);
}

BOOL WINAPI SetProcessWindowStation(HWINSTA hWinSta) {
  if (userObject(hWinSta, Kind::Station) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ProcessState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  currentStationLocked(s);
  // The caller's own handle is kept, not a duplicate. From here on OpenDesktopW searches this
  // station, and CloseWindowStation answers ERROR_BUSY for this handle.
  s.currentStation = hWinSta;
  return TRUE;
}

HWINSTA WINAPI OpenWindowStationW(LPCWSTR lpszWinSta, BOOL fInherit, ACCESS_MASK dwDesiredAccess) {
  if (lpszWinSta == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A name containing a backslash is never looked up; it becomes null and openNamed reports
  // ERROR_FILE_NOT_FOUND, the same as for an unknown name.
  const NamedObject* station = hasSeparator(lpszWinSta) ? nullptr : findStation(lpszWinSta);
  return static_cast<HWINSTA>(openNamed(station, dwDesiredAccess, fInherit));
}

BOOL WINAPI CloseWindowStation(HWINSTA hWinSta) {
  HANDLE busy = nullptr;
  {
    ProcessState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The field is read directly, since going through currentStationLocked would create a handle
    // merely to compare with it. It stays null if nothing has asked for the station yet.
    busy = s.currentStation;
  }
  return closeUserObject(hWinSta, Kind::Station, busy);
}

HDESK WINAPI OpenDesktopW(LPCWSTR lpszDesktop, DWORD dwFlags, BOOL fInherit, ACCESS_MASK dwDesiredAccess) {
  // DF_ALLOWOTHERACCOUNTHOOK is the single flag accepted; any other bit survives the mask and
  // fails the call.
  if (lpszDesktop == nullptr || (dwFlags & ~static_cast<DWORD>(DF_ALLOWOTHERACCOUNTHOOK)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<UserObject> station;
  {
    ProcessState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The shared pointer keeps the station object alive after the lock is released, so its name
    // can be used below. If the handle no longer resolves, the lookup is skipped and the open
    // fails as not found.
    station = userObject(currentStationLocked(s), Kind::Station);
  }
  // A desktop is looked up in the process's current window station.
  const NamedObject* desktop =
      (station == nullptr || hasSeparator(lpszDesktop)) ? nullptr : findDesktop(station->named().name, lpszDesktop);
  return static_cast<HDESK>(openNamed(desktop, dwDesiredAccess, fInherit));
}

HDESK WINAPI GetThreadDesktop(DWORD dwThreadId) {
  // The calling thread needs no check. For another id the thread is opened just long enough to
  // compare its process with this one, and an id that cannot be opened or belongs elsewhere is an
  // invalid parameter.
  if (dwThreadId != GetCurrentThreadId()) {
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, dwThreadId);
    const bool ours = thread != nullptr && GetProcessIdOfThread(thread) == GetCurrentProcessId();
    if (thread != nullptr) CloseHandle(thread);
    if (!ours) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  ProcessState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // One handle is made on the first call and then returned for every thread of the process, which
  // is why CloseDesktop refuses it.
  if (s.initialDesktop == nullptr)
    s.initialDesktop = static_cast<HDESK>(initialHandle(*findDesktop(L"WinSta0", L"Default")));
  return s.initialDesktop;
}

BOOL WINAPI CloseDesktop(HDESK hDesktop) {
  HANDLE busy = nullptr;
  {
    ProcessState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    busy = s.initialDesktop;
  }
  return closeUserObject(hDesktop, Kind::Desktop, busy);
}

BOOL WINAPI GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength, LPDWORD lpnLengthNeeded) {
  auto object = lookupHandleAs<UserObject>(hObj);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  switch (nIndex) {
    case UOI_NAME:
      return copyText(object->named().name, pvInfo, nLength, lpnLengthNeeded);
    case UOI_TYPE:
      return copyText(object->kind() == Kind::Station ? L"WindowStation" : L"Desktop", pvInfo, nLength,
                      lpnLengthNeeded);
    case UOI_FLAGS: {
      const DWORD bytes = sizeof(USEROBJECTFLAGS);
      if (lpnLengthNeeded != nullptr) *lpnLengthNeeded = bytes;
      if (pvInfo == nullptr || nLength < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      // The structure is zeroed and filled locally, then copied as bytes, so the reserved field is
      // 0 and the caller's buffer needs no particular alignment.
      USEROBJECTFLAGS flags{};
      flags.fInherit = object->inherit() ? TRUE : FALSE;
      flags.dwFlags = object->kind() == Kind::Station ? WSF_VISIBLE : 0;
      std::memcpy(pvInfo, &flags, bytes);
      return TRUE;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

} // extern "C"
