// vwinstation and vdesktop: holders of a window-station and a desktop handle, and the grants that
// give an account full access to either unless it already has it.
#pragma once

#include <windows.h>

#include <string>

class vwinstation {
public:
  // The process's window station (not closed by the destructor's failing close).
  vwinstation();
  // Opens an existing window station with WRITE_DAC | READ_CONTROL.
  explicit vwinstation(const std::wstring& name);
  ~vwinstation();
  vwinstation(const vwinstation&) = delete;
  vwinstation& operator=(const vwinstation&) = delete;

  // Makes this window station the process's.
  void setProcessWindowStation();
  // Adds an allow ACE with every window-station right for the SID unless one of its ACEs already
  // covers them.
  void grantAccess(PSID sid);

  HWINSTA handle() const { return m_handle; }
  const std::wstring& name() const { return m_name; }

private:
  // The name for messages: the one opened, else the system's name of the handle.
  std::wstring displayName() const;

  HWINSTA m_handle = nullptr;
  std::wstring m_name;
};

class vdesktop {
public:
  // Takes over a desktop handle.
  explicit vdesktop(HDESK handle) : m_handle(handle) {}
  // Opens a desktop of the process's window station.
  vdesktop(const std::wstring& name, DWORD flags, ACCESS_MASK access);
  ~vdesktop();
  vdesktop(const vdesktop&) = delete;
  vdesktop& operator=(const vdesktop&) = delete;

  // The same as vwinstation::grantAccess with the desktop's rights.
  void grantAccess(PSID sid);

  HDESK handle() const { return m_handle; }

private:
  HDESK m_handle = nullptr;
};

// The rights a window station's or a desktop's ACE gives: its mask with the generic bits' rights
// added (the generic bits themselves stay).
ACCESS_MASK mapWindowStationRights(ACCESS_MASK mask);
ACCESS_MASK mapDesktopRights(ACCESS_MASK mask);
