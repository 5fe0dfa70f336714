// The file manager's typed errors (the RunTime classes), chosen by Win32 code in raiseError.
#pragma once

#include <stdexcept>
#include <string>

namespace RunTime {

#define RUNTIME_DECLARE_ERROR(name)          \
  class name : public std::runtime_error {   \
  public:                                    \
    using std::runtime_error::runtime_error; \
  }

RUNTIME_DECLARE_ERROR(AccessDeniedException);
RUNTIME_DECLARE_ERROR(AlreadyExistsException);
RUNTIME_DECLARE_ERROR(DirectoryNotEmptyException);
RUNTIME_DECLARE_ERROR(InvalidHandleException);
RUNTIME_DECLARE_ERROR(InvalidPathException);
RUNTIME_DECLARE_ERROR(NoneMappedException);
RUNTIME_DECLARE_ERROR(NotSameDeviceException);
RUNTIME_DECLARE_ERROR(PathNotFoundException);
RUNTIME_DECLARE_ERROR(SharingViolationException);

#undef RUNTIME_DECLARE_ERROR

// Raised by a prepare step after it has printed its own error document.
class CancelPrepareException : public std::runtime_error {
public:
  CancelPrepareException() : std::runtime_error("canceled") {}
};

// A path outside the allowed areas. The text is formatted from a wide printf-style format and
// kept in the ANSI code page.
class NotAllowedException : public std::exception {
public:
  explicit NotAllowedException(const wchar_t* format, ...);
  const char* what() const noexcept override { return m_message.c_str(); }

private:
  std::string m_message;
};

} // namespace RunTime
