// WideBuffer: a writable copy of a wide string, with room to spare, for the in-place Shell path
// functions.
#pragma once

#include <cstddef>
#include <string>

class WideBuffer {
public:
  // Capacity: the text's length + extra + 1 characters; the text and its terminator are copied.
  WideBuffer(const std::wstring& text, std::size_t extra);
  ~WideBuffer();
  WideBuffer(const WideBuffer&) = delete;
  WideBuffer& operator=(const WideBuffer&) = delete;

  wchar_t* data() const { return m_data; }
  std::size_t capacity() const { return m_capacity; }
  // The text up to its first NUL.
  std::wstring str() const { return std::wstring(m_data); }

private:
  wchar_t* m_data = nullptr;
  std::size_t m_capacity = 0;
};
