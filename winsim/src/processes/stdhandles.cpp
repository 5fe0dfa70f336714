// The standard handles: file objects over the process's descriptors 0, 1 and 2, made on first use;
// console modes exist only for a terminal.
#include <windows.h>

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "core/kernel.h"
#include "io/ioobject.h"

namespace winsim {
namespace {

class StandardStream : public IoObject {
public:
  explicit StandardStream(int fd) : IoObject(false), fd_(fd) {}

  BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED*) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) {
        *done = static_cast<DWORD>(n);
        return TRUE;
      }
      if (errno == EINTR) continue;
      *done = 0;
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
  }

  BOOL write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED*) override {
    // Windows has no SIGPIPE: a reader that went away is an error of the write, not the end of
    // the process. The signal is held back for the call and a pending one taken away.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const char* bytes = static_cast<const char*>(buffer);
    DWORD total = 0;
    int error = 0;
    while (total < size) {
      const ssize_t n = ::write(fd_, bytes + total, size - total);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      total += static_cast<DWORD>(n);
    }
    if (error == EPIPE) {
      const timespec now = {0, 0};
      sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    *done = total;
    if (error == 0) return TRUE;
    SetLastError(error == EPIPE ? ERROR_BROKEN_PIPE : ERROR_WRITE_FAULT);
    return FALSE;
  }

  int cancel(OVERLAPPED*, DWORD) override { return 0; }
  // The descriptor belongs to the process, not to the handle.
  void lastHandleClosed() override {}

  int fd() const { return fd_; }

private:
  int fd_;
};

HANDLE standardHandle(int fd) {
  static std::once_flag once;
  static HANDLE handles[3];
  std::call_once(once, [] {
    for (int i = 0; i < 3; ++i) {
      const DWORD access = i == 0 ? GENERIC_READ | FILE_READ_DATA : GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA;
      handles[i] = insertHandle(std::make_shared<StandardStream>(i), access | SYNCHRONIZE);
    }
  });
  return handles[fd];
}

std::shared_ptr<StandardStream> terminalOf(HANDLE handle) {
  auto stream = lookupHandleAs<StandardStream>(handle);
  if (!stream || !isatty(stream->fd())) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return stream;
}

} // namespace
} // namespace winsim

extern "C" {

HANDLE WINAPI GetStdHandle(DWORD which) {
  switch (which) {
    case STD_INPUT_HANDLE:
      return winsim::standardHandle(0);
    case STD_OUTPUT_HANDLE:
      return winsim::standardHandle(1);
    case STD_ERROR_HANDLE:
      return winsim::standardHandle(2);
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return INVALID_HANDLE_VALUE;
  }
}

BOOL WINAPI GetConsoleMode(HANDLE handle, LPDWORD mode) {
  if (!winsim::terminalOf(handle)) return FALSE;
  if (mode != nullptr) *mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  return TRUE;
}

BOOL WINAPI SetConsoleMode(HANDLE handle, DWORD) {
  return winsim::terminalOf(handle) ? TRUE : FALSE;
}
}
