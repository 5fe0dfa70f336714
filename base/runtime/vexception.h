// The library's failure objects: SourceLocation, vexception, vosexception and its eleven V-classes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class _com_error;

// Where a failure passed: the operation's context text, the scoped function name and the line.
struct SourceLocation {
  std::wstring context;
  std::string function;
  int line = 0;

  SourceLocation() = default;
  SourceLocation(std::wstring context, std::string function, int line)
      : context(std::move(context)), function(std::move(function)), line(line) {}
};

class vexception {
public:
  explicit vexception(std::wstring message);
  vexception(std::wstring message, SourceLocation location);
  // The message is the COM error's text followed by the context; the one location has no context.
  vexception(const _com_error& error, const std::wstring& context, const char* function, int line);

  vexception& addLocation(SourceLocation location);

  // The message followed by one "\n   at context(function line N)" per location, innermost first.
  std::wstring fullMessage() const;
  // The full text while the Debug switch is on, else the message alone.
  std::wstring message() const;

  // The message alone, whatever the Debug switch says.
  const std::wstring& messageText() const { return m_message; }
  const std::vector<SourceLocation>& locations() const { return m_locations; }

protected:
  std::wstring m_message;
  std::vector<SourceLocation> m_locations;
};

// A failed Win32 call: the message is osErrorMessage(code, where).
class vosexception : public vexception {
public:
  vosexception(DWORD code, const wchar_t* where, SourceLocation location);
  DWORD code() const { return m_code; }

protected:
  DWORD m_code;
};

#define V_DECLARE_OS_EXCEPTION(name)  \
  class name : public vosexception {  \
  public:                             \
    using vosexception::vosexception; \
  }

V_DECLARE_OS_EXCEPTION(VFileNotFoundException);        // 2
V_DECLARE_OS_EXCEPTION(VPathNotFoundException);        // 3
V_DECLARE_OS_EXCEPTION(VAccessDeniedException);        // 5
V_DECLARE_OS_EXCEPTION(VOutOfMemoryException);         // 14
V_DECLARE_OS_EXCEPTION(VSharingViolationException);    // 32
V_DECLARE_OS_EXCEPTION(VEOFException);                 // 38
V_DECLARE_OS_EXCEPTION(VFileExistsException);          // 80
V_DECLARE_OS_EXCEPTION(VInsufficientBufferException);  // 122
V_DECLARE_OS_EXCEPTION(VAlreadyExistsException);       // 183
V_DECLARE_OS_EXCEPTION(VServiceDoesNotExistException); // 1060
V_DECLARE_OS_EXCEPTION(VPasswordTooShortException);    // 2245

#undef V_DECLARE_OS_EXCEPTION
