// Working buffers from malloc, released with free: MallocBuffer (bytes), WideMallocBuffer (wide
// characters).
#pragma once

#include <cstddef>

class MallocBuffer {
public:
  MallocBuffer() = default;
  // Allocates at once; a size of 0 allocates nothing.
  explicit MallocBuffer(std::size_t size);
  ~MallocBuffer();
  MallocBuffer(const MallocBuffer&) = delete;
  MallocBuffer& operator=(const MallocBuffer&) = delete;

  // Frees any earlier block first.
  void allocate(std::size_t size);
  char* data() const { return m_data; }
  std::size_t size() const { return m_size; }

private:
  char* m_data = nullptr;
  std::size_t m_size = 0;
};

class WideMallocBuffer {
public:
  WideMallocBuffer() = default;
  explicit WideMallocBuffer(std::size_t count);
  ~WideMallocBuffer();
  WideMallocBuffer(const WideMallocBuffer&) = delete;
  WideMallocBuffer& operator=(const WideMallocBuffer&) = delete;

  // Frees any earlier block, then allocates room for count wide characters (nothing for 0).
  void allocate(std::size_t count);
  wchar_t* data() const { return m_data; }
  std::size_t count() const { return m_count; }

private:
  wchar_t* m_data = nullptr;
  std::size_t m_count = 0;
};
