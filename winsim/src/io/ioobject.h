// The kernel object behind every handle that ReadFile/WriteFile/FlushFileBuffers/CancelIoEx reach.
#pragma once

#include "threads/waitable.h"

#include <atomic>

namespace winsim {

// The NT status values an OVERLAPPED's Internal field holds, and their Win32 codes.
constexpr ULONG_PTR kStatusSuccess = 0;
constexpr ULONG_PTR kStatusPending = 0x103;
constexpr ULONG_PTR kStatusBufferOverflow = 0x80000005;
constexpr ULONG_PTR kStatusEndOfFile = 0xC0000011;
constexpr ULONG_PTR kStatusPipeDisconnected = 0xC00000B0;
constexpr ULONG_PTR kStatusPipeListening = 0xC00000B3;
constexpr ULONG_PTR kStatusPipeClosing = 0xC00000B1;
constexpr ULONG_PTR kStatusPipeBroken = 0xC000014B;
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;
DWORD win32OfStatus(ULONG_PTR status);
ULONG_PTR statusOfWin32(DWORD code);

// A file object: one per open (CreateFileW, CreateNamedPipeW), shared by duplicated handles. It
// counts its handles itself so that the end of the last one ends the open, as on Windows. Its
// waitable state is the file object's own event: reset when an overlapped operation starts and set
// when one completes.
class IoObject : public Waitable, public HandleCountedObject {
public:
  explicit IoObject(bool overlapped) : overlapped_(overlapped) {}

  bool overlapped() const { return overlapped_; }

  // Each returns TRUE/FALSE with the last error set, as the API function does. ov is null for a
  // synchronous call; the object decides whether an overlapped call may pend.
  virtual BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) = 0;
  virtual BOOL write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) = 0;
  virtual BOOL flush() { return TRUE; }
  // Cancels the pending operations of ov (all when null) started by threadId (any when 0);
  // the number cancelled. A cancelled operation no longer touches its buffer once this returns.
  virtual int cancel(OVERLAPPED* ov, DWORD threadId) = 0;
  // The last handle is gone.
  virtual void lastHandleClosed() = 0;

  void onHandleDuplicated() override { handles_.fetch_add(1); }
  void onHandleClosed() override {
    if (handles_.fetch_sub(1) == 1) lastHandleClosed();
  }

  bool signaled() override { return signaled_.load(); }

  // Marks ov pending and resets its event and the object's own.
  void startOverlapped(OVERLAPPED* ov);
  // Stores the result in ov, then sets its event (or, without one, the object's). The caller may
  // hold its own locks; ov is not touched after its status is stored.
  void completeOverlapped(OVERLAPPED* ov, ULONG_PTR status, DWORD bytes);
  // A synchronous result reported through an OVERLAPPED passed to a non-overlapped open.
  void reportThrough(OVERLAPPED* ov, BOOL ok, DWORD bytes);

private:
  bool overlapped_;
  std::atomic<int> handles_{1};
  std::atomic<bool> signaled_{false};
};

// Opens a path that is no pipe: supplied by the file system; weak, so absent until it exists.
HANDLE openFileObject(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                      DWORD flagsAndAttributes, HANDLE templateFile) __attribute__((weak));
// Opens "\\.\pipe\NAME" (name after the prefix): the pipes family.
HANDLE openPipeClient(const std::wstring& name, DWORD access, DWORD flagsAndAttributes, LPSECURITY_ATTRIBUTES security);

} // namespace winsim
