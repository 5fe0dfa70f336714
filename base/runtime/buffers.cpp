// MallocBuffer and WideMallocBuffer.
#include "base/runtime/buffers.h"

#include <windows.h>

#include <cstdlib>
#include <limits>

#include "base/runtime/raise.h"

// Each buffer owns one malloc block and empties itself before taking another, so old contents do
// not carry over and a pointer taken from data() is invalid after the next allocate.
MallocBuffer::MallocBuffer(std::size_t size) {
  allocate(size);
}

MallocBuffer::~MallocBuffer() {
  std::free(m_data);
}

void MallocBuffer::allocate(std::size_t size) {
  std::free(m_data);
  m_data = nullptr;
  // Pointer and size are cleared before malloc, so an error raised below leaves an empty buffer
  // and the old block cannot be freed twice.
  m_size = 0;
  if (size == 0) return;
  m_data = static_cast<char*>(std::malloc(size));
  if (m_data == nullptr) raiseError(L"Unable to allocate (%d) bytes", 0, static_cast<int>(size));
  m_size = size;
}

WideMallocBuffer::WideMallocBuffer(std::size_t count) {
  allocate(count);
}

WideMallocBuffer::~WideMallocBuffer() {
  std::free(m_data);
}

void WideMallocBuffer::allocate(std::size_t count) {
  std::free(m_data);
  m_data = nullptr;
  m_count = 0;
  if (count == 0) return;
  // A count whose byte size does not fit a size_t is refused before malloc could see a wrapped size.
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(wchar_t)) {
    raiseError(L"Unable to allocate (%d) bytes", 0, static_cast<int>(count * 2));
  }
  m_data = static_cast<wchar_t*>(std::malloc(count * sizeof(wchar_t)));
  if (m_data == nullptr) raiseError(L"Unable to allocate (%d) bytes", 0, static_cast<int>(count * 2));
  m_count = count;
}
