// Handle I/O over any IoObject: CreateFileW's routing, ReadFile/WriteFile, overlapped results, cancellation.
#include "io/ioobject.h"

#include "strings/casemap.h"

#include <string>

namespace winsim {

namespace {

// Pairs the status kept in OVERLAPPED.Internal with the Win32 code that callers see.
struct StatusCode {
  ULONG_PTR status;
  DWORD code;
};

// Searched in both directions, first match first, so a status or code listed twice would only ever
// translate through its earlier row.
constexpr StatusCode kStatusCodes[] = {
    {kStatusSuccess, ERROR_SUCCESS},
    {kStatusPending, ERROR_IO_PENDING},
    {kStatusBufferOverflow, ERROR_MORE_DATA},
    {kStatusEndOfFile, ERROR_HANDLE_EOF},
    {kStatusPipeDisconnected, ERROR_PIPE_NOT_CONNECTED},
    {kStatusPipeListening, ERROR_PIPE_LISTENING},
    {kStatusPipeClosing, ERROR_NO_DATA},
    {kStatusPipeBroken, ERROR_BROKEN_PIPE},
    {kStatusCancelled, ERROR_OPERATION_ABORTED},
};

// The generic rights of a file object.
DWORD mapFileGenerics(DWORD access) {
  // Specific bits pass through unchanged; the generic ones are replaced, not kept beside their
  // mapping.
  DWORD mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (access & GENERIC_READ) mapped |= FILE_GENERIC_READ;
  if (access & GENERIC_WRITE) mapped |= FILE_GENERIC_WRITE;
  if (access & GENERIC_EXECUTE) mapped |= FILE_GENERIC_EXECUTE;
  if (access & GENERIC_ALL) mapped |= FILE_ALL_ACCESS;
  return mapped;
}

// "\\.\pipe\" or "\\?\pipe\", in any case; the length of the prefix, else 0.
size_t pipePrefixLength(LPCWSTR path) {
  static const char16_t tail[] = u"PIPE\\";
  // The tests run left to right and stop at the first mismatch, so a short string is not read past
  // its terminator.
  if (path[0] != L'\\' || path[1] != L'\\' || (path[2] != L'.' && path[2] != L'?') || path[3] != L'\\') return 0;
  for (size_t i = 0; i < 5; ++i) {
    if (path[4 + i] == 0 || simpleUpper(static_cast<char16_t>(path[4 + i])) != tail[i]) return 0;
  }
  // Four characters for the lead and five for the word with its backslash: \\.\pipe\demo leaves
  // demo as the pipe's name.
  return 9;
}

// Null, with the last error set, for a handle that is unknown or belongs to another kind of
// object. The shared pointer keeps the object alive during the call even if another thread closes
// the handle.
std::shared_ptr<IoObject> ioObjectOf(HANDLE handle) {
  auto object = lookupHandleAs<IoObject>(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

} // namespace

// Undoes statusOfWin32. A status that is neither in the table nor in the customer range becomes
// ERROR_GEN_FAILURE.
DWORD win32OfStatus(ULONG_PTR status) {
  for (const auto& entry : kStatusCodes) {
    if (entry.status == status) return entry.code;
  }
  // The low 16 bits carry the code: ERROR_ACCESS_DENIED, 5, travels as 0xE0070005 and comes back
  // as 5.
  if ((status & 0xFFFF0000) == 0xE0070000) return static_cast<DWORD>(status & 0xFFFF);
  return ERROR_GEN_FAILURE;
}

ULONG_PTR statusOfWin32(DWORD code) {
  for (const auto& entry : kStatusCodes) {
    if (entry.code == code) return entry.status;
  }
  // Codes without a status of their own travel as Win32 codes in the customer range.
  return 0xE0070000 | code;
}

// Must run before the operation can complete; otherwise the reset would wipe out a finished status
// or an event already set, and a waiter would hang.
void IoObject::startOverlapped(OVERLAPPED* ov) {
  signaled_.store(false);
  __atomic_store_n(&ov->Internal, kStatusPending, __ATOMIC_RELEASE);
  ov->InternalHigh = 0;
  if (ov->hEvent != nullptr) ResetEvent(ov->hEvent);
}

void IoObject::completeOverlapped(OVERLAPPED* ov, ULONG_PTR status, DWORD bytes) {
  // Read the event first: once the status is stored the caller may free the OVERLAPPED.
  HANDLE event = ov->hEvent;
  // The count goes in before the status. The release store pairs with the acquire load in
  // GetOverlappedResult, so whoever sees the final status also sees the count.
  ov->InternalHigh = bytes;
  __atomic_store_n(&ov->Internal, status, __ATOMIC_RELEASE);
  signaled_.store(true);
  if (event != nullptr) SetEvent(event);
  notifyWaiters();
}

// Fills in the OVERLAPPED of an operation that ran synchronously, so that its event and
// GetOverlappedResult work as they do for an asynchronous one. Does nothing without an OVERLAPPED.
void IoObject::reportThrough(OVERLAPPED* ov, BOOL ok, DWORD bytes) {
  if (ov == nullptr) return;
  // Saved first and restored last, because setting the event and waking waiters may change the
  // caller's last error.
  DWORD error = GetLastError();
  ULONG_PTR status = ok ? kStatusSuccess : statusOfWin32(error);
  completeOverlapped(ov, status, bytes);
  SetLastError(error);
}

} // namespace winsim

using namespace winsim;

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (fileName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Pipe names are recognised before the file system sees the path. Generic rights are mapped here
  // for pipes, while files receive the access as it was asked.
  if (size_t prefix = pipePrefixLength(fileName)) {
    return openPipeClient(std::wstring(fileName + prefix), mapFileGenerics(desiredAccess), flagsAndAttributes,
                          security);
  }
  // The file opener is a pointer that may be unset; pipes can be opened even then.
  if (openFileObject == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
  }
  return openFileObject(fileName, desiredAccess, shareMode, security, disposition, flagsAndAttributes, templateFile);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED ov) {
  auto object = ioObjectOf(file);
  if (!object) return FALSE;
  if ((handleAccess(file) & FILE_READ_DATA) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Without either pointer the caller could not learn how many bytes were read.
  if (ov == nullptr && read == nullptr) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  DWORD done = 0;
  if (read != nullptr) *read = 0;
  // Only an object opened for overlapped I/O gets the OVERLAPPED and completes it itself. For any
  // other, the read is given null and reportThrough fills the structure in afterwards.
  BOOL ok = object->read(buffer, size, &done, object->overlapped() ? ov : nullptr);
  if (read != nullptr) *read = done;
  if (!object->overlapped()) object->reportThrough(ov, ok, done);
  return ok;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED ov) {
  auto object = ioObjectOf(file);
  if (!object) return FALSE;
  // Either right is enough, so a handle opened only for appending can write.
  if ((handleAccess(file) & (FILE_WRITE_DATA | FILE_APPEND_DATA)) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (ov == nullptr && written == nullptr) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  DWORD done = 0;
  if (written != nullptr) *written = 0;
  // The OVERLAPPED is handed over or filled in afterwards by the same rule as in ReadFile.
  BOOL ok = object->write(buffer, size, &done, object->overlapped() ? ov : nullptr);
  if (written != nullptr) *written = done;
  if (!object->overlapped()) object->reportThrough(ov, ok, done);
  return ok;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
  auto object = ioObjectOf(file);
  if (!object) return FALSE;
  // Flushing takes a handle that may write or append; a read-only one is refused.
  if ((handleAccess(file) & (FILE_WRITE_DATA | FILE_APPEND_DATA)) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return object->flush();
}

BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED ov, LPDWORD transferred, BOOL wait) {
  if (ov == nullptr || transferred == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The status is tested again after each wait: the file object is shared by all its operations,
  // so its signal may belong to another one.
  while (__atomic_load_n(&ov->Internal, __ATOMIC_ACQUIRE) == kStatusPending) {
    // Polling: the operation is still running, and transferred is left untouched.
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    // Without an event of its own the operation signals the file object.
    HANDLE target = ov->hEvent != nullptr ? ov->hEvent : file;
    if (WaitForSingleObject(target, INFINITE) == WAIT_FAILED) return FALSE;
  }
  *transferred = static_cast<DWORD>(ov->InternalHigh);
  // By now the byte count has been handed out, even for a failure. A status of buffer overflow
  // thus returns FALSE with ERROR_MORE_DATA and a valid count.
  ULONG_PTR status = __atomic_load_n(&ov->Internal, __ATOMIC_ACQUIRE);
  if (status == kStatusSuccess) return TRUE;
  SetLastError(win32OfStatus(status));
  return FALSE;
}

BOOL WINAPI CancelIo(HANDLE file) {
  auto object = ioObjectOf(file);
  if (!object) return FALSE;
  // Limited to requests of the calling thread. Having nothing to cancel still counts as success,
  // unlike in CancelIoEx.
  object->cancel(nullptr, GetCurrentThreadId());
  return TRUE;
}

BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED ov) {
  auto object = ioObjectOf(file);
  if (!object) return FALSE;
  // The thread id 0 stands for no particular thread, so requests started by other threads can be
  // cancelled too. A count of 0 is reported as ERROR_NOT_FOUND.
  if (object->cancel(ov, 0) == 0) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}
}
