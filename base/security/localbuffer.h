// LocalBuffer: a block the system allocated with LocalAlloc, released with LocalFree.
#pragma once

#include <windows.h>

#include <cstddef>

class LocalBuffer {
public:
  LocalBuffer() = default;
  explicit LocalBuffer(void* data, std::size_t size = 0) : m_data(data), m_size(size) {}
  ~LocalBuffer() {
    if (m_data != nullptr) LocalFree(m_data);
  }
  LocalBuffer(const LocalBuffer&) = delete;
  LocalBuffer& operator=(const LocalBuffer&) = delete;

  void* data() const { return m_data; }
  std::size_t size() const { return m_size; }
  // Where an API writes the block it allocates; any earlier block is released first.
  template <class T>
  T** receive() {
    reset();
    return reinterpret_cast<T**>(&m_data);
  }
  void reset() {
    if (m_data != nullptr) LocalFree(m_data);
    m_data = nullptr;
    m_size = 0;
  }

private:
  void* m_data = nullptr;
  std::size_t m_size = 0;
};
