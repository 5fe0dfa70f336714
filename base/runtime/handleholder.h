// HandleHolder: owns one kernel handle and closes it when the holder ends.
#pragma once

#include <windows.h>

class HandleHolder {
public:
  explicit HandleHolder(HANDLE handle = nullptr) : m_handle(handle) {}
  ~HandleHolder() { close(); }
  HandleHolder(const HandleHolder&) = delete;
  HandleHolder& operator=(const HandleHolder&) = delete;
  HandleHolder(HandleHolder&& other) noexcept : m_handle(other.release()) {}
  HandleHolder& operator=(HandleHolder&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  HANDLE get() const { return m_handle; }
  // Null and INVALID_HANDLE_VALUE both mean "none".
  bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
  // Closes what the holder held and gives the address to receive a new handle.
  HANDLE* put() {
    close();
    return &m_handle;
  }
  // Closes what the holder held and keeps the given handle instead.
  void reset(HANDLE handle = nullptr) {
    close();
    m_handle = handle;
  }
  // Gives the handle up without closing it.
  HANDLE release() {
    HANDLE handle = m_handle;
    m_handle = nullptr;
    return handle;
  }
  void close() {
    if (valid()) CloseHandle(m_handle);
    m_handle = nullptr;
  }

private:
  HANDLE m_handle;
};
