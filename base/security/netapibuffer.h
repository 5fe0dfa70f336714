// NetApiBuffer: a block a network management function allocated, released with NetApiBufferFree.
#pragma once

#include <windows.h>
#include <lm.h>

#include <cstddef>

class NetApiBuffer {
public:
  NetApiBuffer() = default;
  ~NetApiBuffer() {
    if (m_data != nullptr) NetApiBufferFree(m_data);
  }
  NetApiBuffer(const NetApiBuffer&) = delete;
  NetApiBuffer& operator=(const NetApiBuffer&) = delete;

  LPBYTE data() const { return m_data; }
  std::size_t size() const { return m_size; }
  // Where a function writes the buffer it allocates; any earlier buffer is released first.
  LPBYTE* receive() {
    if (m_data != nullptr) NetApiBufferFree(m_data);
    m_data = nullptr;
    return &m_data;
  }

private:
  LPBYTE m_data = nullptr;
  std::size_t m_size = 0;
};
