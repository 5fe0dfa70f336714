// Raising failures and the texts of Win32 codes and HRESULTs.
#include "base/runtime/raise.h"

#include <windows.h>
#include <lm.h>

#include <string>
#include <vector>

#include "base/runtime/codepage.h"
#include "base/runtime/crtformat.h"
#include "base/runtime/format.h"
#include "base/runtime/runtimeerrors.h"

namespace {

// Turns failure codes into exceptions by two routes, and codes into text. raiseOsError picks a
// V-class and hands it the code, the place and the source location, while the raiseError family
// formats the caller's text, adds the system's text from systemErrorText and lets throwRunTime
// pick a RunTime class. A code outside either switch still throws, as vosexception or
// std::runtime_error. On the second route debugPrint shows the finished text to an attached
// debugger just before the throw.
[[noreturn]] void throwRunTime(DWORD code, const std::string& text) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      throw RunTime::PathNotFoundException(text);
    case ERROR_ACCESS_DENIED:
      throw RunTime::AccessDeniedException(text);
    case ERROR_INVALID_HANDLE:
      throw RunTime::InvalidHandleException(text);
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_DOS_DISK:
    case ERROR_WRONG_DISK:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      throw RunTime::InvalidPathException(text);
    case ERROR_NOT_SAME_DEVICE:
      throw RunTime::NotSameDeviceException(text);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_BUFFER_EXCEEDED:
      throw RunTime::SharingViolationException(text);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      throw RunTime::AlreadyExistsException(text);
    case ERROR_DIR_NOT_EMPTY:
      throw RunTime::DirectoryNotEmptyException(text);
    case ERROR_NONE_MAPPED:
      throw RunTime::NoneMappedException(text);
    default:
      throw std::runtime_error(text);
  }
}

// Serves both character widths: wide text is converted to the ANSI code page, narrow text is taken
// as it is. Code 5 with the message "open x" throws AccessDeniedException reading "open x: (5) "
// plus the system's text; code 0 throws std::runtime_error reading just "open x".
template <class Ch>
[[noreturn]] void raise(const Ch* format, DWORD code, va_list args) {
  std::basic_string<Ch> message;
  vformatString(message, format, args);
  std::string narrow;
  if constexpr (sizeof(Ch) == 1) {
    narrow = message;
  } else {
    narrow = wideToMultiByte(message, CP_ACP);
  }
  std::string text;
  if (code != 0) {
    std::string system = wideToMultiByte(systemErrorText(code), CP_ACP);
    formatString(text, "%s: (%d) %s", narrow.c_str(), static_cast<int>(code), system.c_str());
  } else {
    text = std::move(narrow);
  }
  // The text is passed as an argument, not as the format, so a percent sign in a path or a system
  // text is printed as it stands.
  debugPrint("%s\n", text.c_str());
  throwRunTime(code, text);
}

} // namespace

// Missing files and missing paths get separate classes here, whereas throwRunTime folds both codes
// into PathNotFoundException.
void raiseOsError(const wchar_t* where, DWORD code, const SourceLocation& location) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      throw VFileNotFoundException(code, where, location);
    case ERROR_PATH_NOT_FOUND:
      throw VPathNotFoundException(code, where, location);
    case ERROR_ACCESS_DENIED:
      throw VAccessDeniedException(code, where, location);
    case ERROR_OUTOFMEMORY:
      throw VOutOfMemoryException(code, where, location);
    case ERROR_SHARING_VIOLATION:
      throw VSharingViolationException(code, where, location);
    case ERROR_HANDLE_EOF:
      throw VEOFException(code, where, location);
    case ERROR_FILE_EXISTS:
      throw VFileExistsException(code, where, location);
    case ERROR_INSUFFICIENT_BUFFER:
      throw VInsufficientBufferException(code, where, location);
    case ERROR_ALREADY_EXISTS:
      throw VAlreadyExistsException(code, where, location);
    case ERROR_SERVICE_DOES_NOT_EXIST:
      throw VServiceDoesNotExistException(code, where, location);
    case NERR_PasswordTooShort:
      throw VPasswordTooShortException(code, where, location);
    default:
      throw vosexception(code, where, location);
  }
}

// Unlike raiseOsError with the same code, this does not throw VOutOfMemoryException, so a handler
// for that class alone will not catch it.
void raiseOutOfMemory() {
  throw vexception(osErrorMessage(ERROR_OUTOFMEMORY, nullptr));
}

void raiseError(const wchar_t* format, DWORD code, ...) {
  va_list args;
  va_start(args, code);
  raise(format, code, args);
}

void raiseErrorV(const wchar_t* format, DWORD code, va_list args) {
  raise(format, code, args);
}

void raiseError(const char* format, DWORD code, ...) {
  va_list args;
  va_start(args, code);
  raise(format, code, args);
}

void raiseErrorV(const char* format, DWORD code, va_list args) {
  raise(format, code, args);
}

std::wstring osErrorMessage(DWORD code, const wchar_t* where) {
  std::wstring tail = format(L" (Error code %d)", static_cast<int>(code));
  if (where != nullptr) {
    tail += L" at ";
    tail += where;
  }
  LPWSTR text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address,
  // hence the pointer to the pointer; the block is released with LocalFree once the text has been
  // copied.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return L"Unknown error" + tail;
  std::wstring message(text, length);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) message.pop_back();
  return message + tail;
}

std::wstring systemErrorText(DWORD code) {
  // The texts of codes with inserts are wanted as they stand: expanding them would read arguments
  // that nobody passed.
  std::vector<wchar_t> buffer(255);
  DWORD length;
  for (;;) {
    length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                            MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer.data(), static_cast<DWORD>(buffer.size()),
                            nullptr);
    // Only a buffer that is too small is retried, growing from 255 to 512 to 1026 units. Any other
    // failure, such as a code without a text, leaves length at 0 for the fallbacks below.
    if (length != 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    buffer.resize(2 * buffer.size() + 2);
  }
  if (length == 0) {
    LONG value = static_cast<LONG>(code);
    // The codes are compared as signed values, where both bounds are negative. 0x80040201 gives
    // "IDispatch error #1", while 0x80040200 itself would be number 0 and falls through to
    // "Unknown error 0x80040200".
    if (value >= static_cast<LONG>(0x80040200) && value <= static_cast<LONG>(0x8004FFFF) &&
        ((code & 0xFFFF) - 0x200) != 0) {
      return format(L"IDispatch error #%d", static_cast<int>((code - 0x200) & 0xFFFF));
    }
    return format(L"Unknown error 0x%0lX", code);
  }
  std::wstring text(buffer.data(), length);
  if (!text.empty() && text.back() == L'\n') {
    text.pop_back();
    if (!text.empty() && text.back() == L'\r') text.pop_back();
  }
  return text;
}

std::string& systemErrorText(std::string& target, DWORD code) {
  target = wideToMultiByte(systemErrorText(code), CP_ACP);
  return target;
}

void debugPrint(const char* format, ...) {
  // Leaving early also spares the formatting when nobody is listening.
  if (!IsDebuggerPresent()) return;
  va_list args;
  va_start(args, format);
  std::string text;
  try {
    vformatString(text, format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  OutputDebugStringA(text.c_str());
}
