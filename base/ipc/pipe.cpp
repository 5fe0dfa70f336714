// The Con::Pipe family: blocking and overlapped transfers, server and client ends, the connect rule.
#include "base/ipc/pipe.h"

#include "base/ipc/pipeconnecttries.h"
#include "base/runtime/format.h"
#include "base/runtime/raise.h"
#include "base/runtime/syncobject.h"
#include "base/runtime/threadcancelation.h"
#include "base/runtime/vexception.h"

#include <cstring>

namespace {

// Moves bytes through named pipes, either blocking or with overlapped I/O, and creates their
// server and client ends. An overlapped transfer is started by begin and finished by complete or
// abandonPending; the idle flag records whether one is outstanding, and there is room for one at a
// time. A lost peer sets the end-of-pipe flag, after which transfers return 0. Closing first
// settles a pending operation, then, on a server end, flushes and disconnects, and finally closes
// the handle.
SourceLocation at(const char* function, int line) {
  return SourceLocation(L"", function, line);
}

// Codes that mean the other end is gone. ERROR_NO_DATA is what a write gets while the pipe is
// being closed.
bool endOfPipe(DWORD code) {
  return code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA;
}

[[noreturn]] void raiseShort(DWORD count, DWORD size, const char* function, int line) {
  throw vexception(format(L"Completed only %d of %d bytes", static_cast<int>(count), static_cast<int>(size)),
                   at(function, line));
}

// Opens the client end of an existing pipe: only a busy pipe is tried again, after a wait for a
// free instance (and a short pause when none came).
HANDLE openClientEnd(const wchar_t* name, DWORD access, DWORD readMode, int defaultTries, DWORD flags,
                     const char* function) {
  const int tries = getPipeConnectTryCount(defaultTries);
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < tries; ++attempt) {
    DWORD error = 0;
    try {
      ThreadCancelation::CancelationPoint point(ThreadCancelation::deferred);
      handle = CreateFileW(name, access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
      // Read inside the block, before the cancelation point's destructor runs and could change the
      // last error.
      error = GetLastError();
    } catch (const ThreadCancelation::ThreadUnwind&) {
      // A cancel ends the thread here; the end it may just have opened goes with it.
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
      throw;
    }
    if (handle != INVALID_HANDLE_VALUE) break;
    // Other failures, such as a pipe that does not exist, raise at once; waiting is worthwhile
    // only while the instances are taken.
    if (error != ERROR_PIPE_BUSY)
      raiseOsError((L"Unable to connect to pipe " + std::wstring(name)).c_str(), error, at(function, __LINE__));
    // A wait that succeeds reserves nothing: another client may take the free instance first, so
    // the open itself is tried again. The wait lasts up to 1000 ms, with 50 ms of sleep after one
    // that failed, which also keeps an immediate failure from spinning.
    if (!WaitNamedPipeW(name, 1000)) VSyncObject::sleep(50);
  }
  // Reached when the tries ran out on a busy pipe, so there is no system code left worth
  // reporting.
  if (handle == INVALID_HANDLE_VALUE) {
    throw vexception(L"Unable to connect to pipe " + std::wstring(name), at(function, __LINE__));
  }
  DWORD mode = readMode;
  // A client handle starts in byte-read mode, so message reading has to be switched on here. The
  // access asked for must include FILE_WRITE_ATTRIBUTES, as GENERIC_WRITE does. The handle is
  // closed on failure because no object owns it yet.
  if (!SetNamedPipeHandleState(handle, &mode, nullptr, nullptr)) {
    DWORD error = GetLastError();
    CloseHandle(handle);
    raiseOsError((L"Unable to set mode of pipe " + std::wstring(name)).c_str(), error, at(function, __LINE__));
  }
  return handle;
}

HANDLE createServerEnd(const wchar_t* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                       DWORD inBufferSize, DWORD defaultTimeout, SECURITY_ATTRIBUTES* security, const char* function) {
  HANDLE handle =
      CreateNamedPipeW(name, openMode, pipeMode, maxInstances, outBufferSize, inBufferSize, defaultTimeout, security);
  if (handle == INVALID_HANDLE_VALUE) {
    raiseOsError((L"Unable to create pipe " + std::wstring(name)).c_str(), GetLastError(), at(function, __LINE__));
  }
  return handle;
}

} // namespace

namespace Con {

Overlapped::Overlapped() {
  std::memset(&m_overlapped, 0, sizeof m_overlapped);
  // Manual reset, so the signal survives the wait in complete and is still there for
  // GetOverlappedResult. The event begins signalled, as no operation is running.
  m_overlapped.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (m_overlapped.hEvent == nullptr) {
    raiseOsError(L"Unable to create event", GetLastError(), at("Con::Overlapped::Overlapped", __LINE__));
  }
}

Overlapped::Overlapped(const Overlapped& other) : m_overlapped(other.m_overlapped) {
  // The copy gets its own handle to the same event object, so each destructor closes a handle of
  // its own. Clearing the copied value first keeps the other object's handle out of this one.
  m_overlapped.hEvent = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), other.m_overlapped.hEvent, GetCurrentProcess(), &m_overlapped.hEvent, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    raiseOsError(L"Unable to duplicate handle", GetLastError(), at("Con::Overlapped::Overlapped", __LINE__));
  }
}

Overlapped::~Overlapped() {
  if (m_overlapped.hEvent != nullptr) CloseHandle(m_overlapped.hEvent);
}

void Overlapped::resert() {
  if (!ResetEvent(m_overlapped.hEvent)) {
    raiseOsError(L"Unable to reset event", GetLastError(), at("Con::Overlapped::resert", __LINE__));
  }
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE while other calls use null; both end up as
// the one value for no handle.
Pipe::Pipe(HANDLE handle) : m_handle(handle == nullptr ? INVALID_HANDLE_VALUE : handle) {}

// The duplicate is a separate, inheritable handle to the same pipe end, so closing one object
// leaves the other usable. The end-of-pipe state is copied with it.
Pipe::Pipe(const Pipe& other) : m_handle(INVALID_HANDLE_VALUE), m_eof(other.m_eof), m_pending(other.m_pending) {
  if (other.holdsHandle() && !DuplicateHandle(GetCurrentProcess(), other.m_handle, GetCurrentProcess(), &m_handle, 0,
                                              TRUE, DUPLICATE_SAME_ACCESS)) {
    m_handle = INVALID_HANDLE_VALUE;
    raiseOsError(L"Unable to duplicate handle", GetLastError(), at("Con::Pipe::Pipe", __LINE__));
  }
}

Pipe::~Pipe() {
  if (holdsHandle()) CloseHandle(m_handle);
}

void Pipe::plainClose() {
  if (!holdsHandle()) return;
  CloseHandle(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
  // From here on read and write return 0 instead of passing an invalid handle to the system.
  m_eof = true;
}

DWORD Pipe::read(void* buffer, DWORD size, bool exact) {
  if (m_eof) return 0;
  DWORD count = 0;
  if (ReadFile(m_handle, buffer, size, &count, nullptr)) {
    // One ReadFile is made and nothing is gathered: if 8 bytes were asked for and 5 arrive, exact
    // raises "Completed only 5 of 8 bytes". The end of the pipe returns 0 even with exact.
    if (exact && count != size) raiseShort(count, size, "Con::Pipe::read", __LINE__);
    return count;
  }
  DWORD error = GetLastError();
  if (endOfPipe(error)) {
    m_eof = true;
    return 0;
  }
  raiseOsError(L"Unable to read from pipe", error, at("Con::Pipe::read", __LINE__));
}

DWORD Pipe::write(const void* buffer, DWORD size, bool exact) {
  if (m_eof) return 0;
  DWORD count = 0;
  if (WriteFile(m_handle, buffer, size, &count, nullptr)) {
    if (exact && count != size) raiseShort(count, size, "Con::Pipe::write", __LINE__);
    return count;
  }
  DWORD error = GetLastError();
  // A reader that has gone away is treated as the end of the pipe and not as an error, so a caller
  // who needs delivery must look at the count returned.
  if (endOfPipe(error)) {
    m_eof = true;
    return 0;
  }
  raiseOsError(L"Unable to write to pipe", error, at("Con::Pipe::write", __LINE__));
}

void Pipe::close(bool) {
  plainClose();
}

Pipe* Pipe::clone() const {
  return new Pipe(*this);
}

// Appends to out without clearing it, in pieces of up to 1024 bytes, until a read returns 0.
void Pipe::readAll(std::string& out) {
  char buffer[1024];
  for (;;) {
    DWORD count = read(buffer, sizeof buffer, false);
    if (count == 0) return;
    out.append(buffer, count);
  }
}

ServerPipe::~ServerPipe() {
  if (!holdsHandle()) return;
  // Disconnecting discards what the client has not read yet, so the flush has to come first. It
  // blocks until the client has read the data.
  FlushFileBuffers(m_handle);
  DisconnectNamedPipe(m_handle);
  plainClose();
}

HANDLE ServerPipe::create(const wchar_t* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                          DWORD inBufferSize, DWORD defaultTimeout, SECURITY_ATTRIBUTES* security) {
  return createServerEnd(name, openMode, pipeMode, maxInstances, outBufferSize, inBufferSize, defaultTimeout, security,
                         "Con::ServerPipe::create");
}

void ServerPipe::connect() {
  if (ConnectNamedPipe(m_handle, nullptr)) return;
  DWORD error = GetLastError();
  // The client may connect between the creation of the pipe and this call; the connection is then
  // already good.
  if (error == ERROR_PIPE_CONNECTED) return;
  raiseOsError(L"Unable to connect to pipe", error, at("Con::ServerPipe::connect", __LINE__));
}

void ServerPipe::close(bool noDisconnect) {
  if (!holdsHandle()) return;
  // With noDisconnect the handle is closed directly, with neither the wait for the client nor the
  // forced disconnect.
  if (!noDisconnect) {
    FlushFileBuffers(m_handle);
    DisconnectNamedPipe(m_handle);
  }
  plainClose();
}

HANDLE ClientPipe::create(const wchar_t* name, DWORD access, DWORD readMode, int defaultTries) {
  return openClientEnd(name, access, readMode, defaultTries, 0, "Con::ClientPipe::create");
}

OverlappedPipe::OverlappedPipe(HANDLE handle) : Pipe(handle) {}

OverlappedPipe::OverlappedPipe(const OverlappedPipe& other)
    : Pipe(other), m_overlapped(other.m_overlapped), m_idle(other.m_idle) {}

OverlappedPipe::~OverlappedPipe() {
  // Runs while the OVERLAPPED member still exists; the base destructor would close the handle
  // without waiting for a pending operation.
  overlappedClose();
}

void OverlappedPipe::abandonPending() {
  if (!m_idle && holdsHandle()) {
    // Until the cancelled operation has completed the system may still write to its buffer.
    CancelIoEx(m_handle, m_overlapped.get());
    DWORD count = 0;
    // CancelIoEx merely requests the cancel, so this waits for the end. The result is ignored
    // because success and abort both mean that the system is done with the buffer and the
    // OVERLAPPED.
    GetOverlappedResult(m_handle, m_overlapped.get(), &count, TRUE);
  }
  m_idle = true;
  m_pending = 0;
}

void OverlappedPipe::overlappedClose() {
  // The pending operation is settled while the handle is still open, because both the cancel and
  // the wait need it.
  abandonPending();
  plainClose();
}

DWORD OverlappedPipe::read(void* buffer, DWORD size, bool exact) {
  DWORD count = beginRead(buffer, size, exact);
  // An idle pipe means the transfer finished within beginRead and count is final. Otherwise the 0
  // returned stands for a pending read, which is waited for here without a limit.
  if (m_eof || m_idle) return count;
  return complete(nullptr, INFINITE, exact);
}

DWORD OverlappedPipe::write(const void* buffer, DWORD size, bool exact) {
  DWORD count = beginWrite(buffer, size, exact);
  if (m_eof || m_idle) return count;
  return complete(nullptr, INFINITE, exact);
}

void OverlappedPipe::close(bool) {
  overlappedClose();
}

Pipe* OverlappedPipe::clone() const {
  return new OverlappedPipe(*this);
}

DWORD OverlappedPipe::beginRead(void* buffer, DWORD size, bool exact) {
  return begin(false, buffer, size, exact);
}

DWORD OverlappedPipe::beginWrite(const void* buffer, DWORD size, bool exact) {
  // The cast lets both directions share begin; on the write path the buffer is handed to
  // WriteFile, which only reads it.
  return begin(true, const_cast<void*>(buffer), size, exact);
}

DWORD OverlappedPipe::begin(bool write, void* buffer, DWORD size, bool exact) {
  const char* function = write ? "Con::OverlappedPipe::beginWrite" : "Con::OverlappedPipe::beginRead";
  // One OVERLAPPED and one event serve the whole object, so a second operation would overwrite the
  // state of the first.
  if (!m_idle) throw vexception(L"Previous request has not completed!", at(function, __LINE__));
  if (m_eof) return 0;
  m_overlapped.resert();
  m_idle = true;
  // The size is kept so that internalComplete can check an exact transfer later, when the original
  // argument is gone.
  m_pending = size;
  const BOOL done = write ? WriteFile(m_handle, buffer, size, nullptr, m_overlapped.get())
                          : ReadFile(m_handle, buffer, size, nullptr, m_overlapped.get());
  // A transfer may finish at once even on an overlapped handle. It takes the same route as a
  // pending one, which fetches the count and applies the exact check.
  if (done) return internalComplete(exact);
  DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    // From here until complete or abandonPending the caller must keep the buffer alive. The 0
    // returned does not mean the end of the pipe; the idle flag tells the two apart.
    m_idle = false;
    return 0;
  }
  if (endOfPipe(error)) {
    m_eof = true;
    return 0;
  }
  raiseOsError(write ? L"Unable to write to pipe" : L"Unable to read from pipe", error, at(function, __LINE__));
}

DWORD OverlappedPipe::internalComplete(bool exact) {
  DWORD count = 0;
  // Waits if need be, though callers come here after the operation has finished or its event was
  // signalled.
  if (!GetOverlappedResult(m_handle, m_overlapped.get(), &count, TRUE)) {
    DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
      m_eof = true;
      count = 0;
    } else {
      // The operation is over either way: the pipe takes the next one.
      m_idle = true;
      m_pending = 0;
      raiseOsError(L"Unable to complete pipe operation", error, at("Con::OverlappedPipe::internalComplete", __LINE__));
    }
  }
  m_idle = true;
  // The size is saved and the state reset before the exact check, so the pipe accepts another
  // operation even when that check raises. With 16 bytes asked and 10 transferred the message says
  // 10 of 16.
  DWORD asked = m_pending;
  m_pending = 0;
  if (exact && count != asked) raiseShort(count, asked, "Con::OverlappedPipe::internalComplete", __LINE__);
  return count;
}

DWORD OverlappedPipe::complete(HANDLE abortEvent, DWORD timeoutMs, bool exact) {
  if (m_idle) throw vexception(L"Previous request has completed!", at("Con::OverlappedPipe::complete", __LINE__));
  // The operation's event stands first because a wait reports the lowest signalled index: a
  // transfer that finished together with an abort counts as finished.
  HANDLE handles[2] = {m_overlapped.event(), abortEvent};
  DWORD count = abortEvent != nullptr ? 2 : 1;
  DWORD result = 0;
  DWORD error = 0;
  try {
    result = VSyncObject::waitForMultipleObjects(count, handles, FALSE, timeoutMs);
    // Saved at once, since abandonPending makes system calls that could replace it before it is
    // reported.
    error = GetLastError();
  } catch (...) {
    // A cancelled thread unwinds out of the wait: the caller's buffer must be free first.
    abandonPending();
    throw;
  }
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) return internalComplete(exact);
  // Timeout and abort both cancel the operation and return 0. The second index is tested only when
  // an abort event was passed.
  if (result == WAIT_TIMEOUT || (count == 2 && (result == WAIT_OBJECT_0 + 1 || result == WAIT_ABANDONED_0 + 1))) {
    abandonPending();
    return 0;
  }
  // An unexpected wait result also has to free the caller's buffer before an exception leaves.
  abandonPending();
  if (result == WAIT_FAILED) {
    raiseOsError(L"Unable to complete pipe operation", error, at("Con::OverlappedPipe::complete", __LINE__));
  }
  throw vexception(format(L"Unable to complete pipe operation: Unknown state %X", result),
                   at("Con::OverlappedPipe::complete", __LINE__));
}

ServerOverlappedPipe::~ServerOverlappedPipe() {
  if (!holdsHandle()) return;
  // The pending operation is settled before the flush and the disconnect. That leaves the pipe
  // idle, so overlappedClose has just the handle to close, and the base destructors then find
  // none.
  abandonPending();
  FlushFileBuffers(m_handle);
  DisconnectNamedPipe(m_handle);
  overlappedClose();
}

HANDLE ServerOverlappedPipe::create(const wchar_t* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                                    DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeout,
                                    SECURITY_ATTRIBUTES* security) {
  // The flag is added whatever the caller passes, because the transfers of this class rely on
  // being able to stay pending.
  return createServerEnd(name, openMode | FILE_FLAG_OVERLAPPED, pipeMode, maxInstances, outBufferSize, inBufferSize,
                         defaultTimeout, security, "Con::ServerOverlappedPipe::create");
}

void ServerOverlappedPipe::connect() {
  if (ConnectNamedPipe(m_handle, m_overlapped.get())) return;
  DWORD error = GetLastError();
  if (error == ERROR_PIPE_CONNECTED) return;
  if (error != ERROR_IO_PENDING) {
    raiseOsError(L"Unable to connect to pipe", error, at("Con::ServerOverlappedPipe::connect", __LINE__));
  }
  // The pending connect writes to this object's OVERLAPPED: it is cancelled before anything
  // leaves this function, a thread's cancellation included.
  m_idle = false;
  DWORD result = 0;
  try {
    result = VSyncObject::waitForSingleObject(m_overlapped.event(), INFINITE);
  } catch (...) {
    abandonPending();
    throw;
  }
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) {
    // The connect is over, and begin refuses to start a transfer until the pipe is idle again.
    m_idle = true;
    return;
  }
  // Taken before abandonPending, whose own calls may change the last error.
  DWORD lastError = GetLastError();
  abandonPending();
  if (result == WAIT_TIMEOUT) {
    raiseOsError(L"Unable to wait while pipe has been connected", ERROR_TIMEOUT,
                 at("Con::ServerOverlappedPipe::connect", __LINE__));
  }
  if (result == WAIT_FAILED) {
    raiseOsError(L"Unable to wait while pipe has been connected", lastError,
                 at("Con::ServerOverlappedPipe::connect", __LINE__));
  }
  throw vexception(format(L"Unable to wait while pipe has been connected: Unknown state %X", result),
                   at("Con::ServerOverlappedPipe::connect", __LINE__));
}

void ServerOverlappedPipe::close(bool noDisconnect) {
  if (!holdsHandle()) return;
  // Done with noDisconnect as well: the caller's buffer must be released however the pipe is
  // closed.
  abandonPending();
  if (!noDisconnect) {
    FlushFileBuffers(m_handle);
    DisconnectNamedPipe(m_handle);
  }
  overlappedClose();
}

HANDLE ClientOverlappedPipe::create(const wchar_t* name, DWORD access, DWORD readMode, int defaultTries) {
  // The same connect rule as the blocking client, but the handle is opened for overlapped
  // transfers.
  return openClientEnd(name, access, readMode, defaultTries, FILE_FLAG_OVERLAPPED, "Con::ClientOverlappedPipe::create");
}

} // namespace Con
