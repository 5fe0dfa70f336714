// WideBuffer: the copy lives on the heap; a failed allocation raises the out-of-memory error.
#include "base/fs/widebuffer.h"

#include <new>

#include "base/runtime/raise.h"

WideBuffer::WideBuffer(const std::wstring& text, std::size_t extra) {
  m_capacity = text.size() + extra + 1;
  m_data = new (std::nothrow) wchar_t[m_capacity];
  if (m_data == nullptr) raiseOutOfMemory();
  text.copy(m_data, text.size());
  for (std::size_t i = text.size(); i < m_capacity; ++i) m_data[i] = 0;
}

WideBuffer::~WideBuffer() {
  delete[] m_data;
}
