/*
 * Builds and parses byte buffers whose sized items are a little-endian DWORD and then that many
 * bytes. Writers go through extend, which grows the block and moves the end; readers go through
 * read, which checks what is left and advances a separate position. A string is a blob whose first
 * byte tells the character size. The block comes from malloc, since it is adopted, grown with
 * realloc and released with free.
 */
#include "base/ipc/serializer.h"

#include <cstdlib>
#include <cstring>

#include "base/runtime/codepage.h"
#include "base/runtime/raise.h"
#include "base/runtime/utf16le.h"

namespace {

// Stands where a size would; an error text follows as a string item.
constexpr DWORD kErrorMarker = 0xFFFFFFFF;

void putDword(unsigned char* at, DWORD value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
  at[2] = static_cast<unsigned char>(value >> 16);
  at[3] = static_cast<unsigned char>(value >> 24);
}

DWORD getDword(const unsigned char* at) {
  // The casts come before the shifts because a byte promotes to int, where a shift by 24 could
  // reach the sign bit.
  return static_cast<DWORD>(at[0]) | static_cast<DWORD>(at[1]) << 8 | static_cast<DWORD>(at[2]) << 16 |
         static_cast<DWORD>(at[3]) << 24;
}

// Frees a malloc block on every way out of a scope.
struct FreeOnExit {
  void* block;
  ~FreeOnExit() { std::free(block); }
};

} // namespace

vserializer::vserializer(void* data, DWORD length)
    : m_data(static_cast<unsigned char*>(data)), m_length(length), m_capacity(length) {}

vserializer::vserializer(vserializer&& other) noexcept
    : m_data(other.m_data), m_readPos(other.m_readPos), m_length(other.m_length), m_capacity(other.m_capacity) {
  other.m_data = nullptr;
  other.m_readPos = other.m_length = other.m_capacity = 0;
}

vserializer::~vserializer() {
  std::free(m_data);
}

unsigned char* vserializer::extend(DWORD need) {
  // A request is built in one piece; more than 4 GB can only be a caller's mistake.
  if (m_length + need < m_length || m_length + need > 0xFFFFFFF0u) raiseOutOfMemory();
  if (m_length + need > m_capacity) {
    // Rounded up to a multiple of 16: a need of 20 gives 35 & ~15 = 32. The limit above keeps the
    // + 15 from wrapping.
    const DWORD capacity = (m_length + need + 15) & ~static_cast<DWORD>(15);
    void* grown = std::realloc(m_data, capacity);
    // A failed realloc leaves the old block in m_data, where the destructor still frees it.
    if (grown == nullptr) raiseOutOfMemory();
    m_data = static_cast<unsigned char*>(grown);
    m_capacity = capacity;
  }
  unsigned char* at = m_data + m_length;
  m_length += need;
  return at;
}

DWORD vserializer::append(DWORD size, const void* bytes, bool raw) {
  // Adding the 4 prefix bytes to a larger size would wrap: 0xFFFFFFFC + 4 is 0.
  if (!raw && size > 0xFFFFFFFBu) raiseOutOfMemory();
  const DWORD need = size + (raw ? 0 : 4);
  if (need == 0) return 0;
  unsigned char* at = extend(need);
  if (!raw) {
    putDword(at, size);
    at += 4;
  }
  if (size != 0) std::memcpy(at, bytes, size);
  return m_length;
}

void vserializer::read(DWORD size, void* out) {
  // m_readPos never passes m_length, so the subtraction cannot wrap, while m_readPos + size could.
  if (m_length - m_readPos < size) throw invalidprotocol(L"Unexpected end of data when read from serializer.");
  if (size != 0) std::memcpy(out, m_data + m_readPos, size);
  m_readPos += size;
}

void* vserializer::readBlob(DWORD* size) {
  unsigned char header[4];
  read(4, header);
  *size = getDword(header);
  if (*size == kErrorMarker) {
    std::wstring text;
    try {
      // The text is read through readBlob again, so a second marker or a truncated text raises
      // here and becomes one protocol error.
      readString(text);
    } catch (const vexception&) {
      throw invalidprotocol(L"Double exception on read from serializer");
    }
    throw vexception(text);
  }
  if (*size == 0) return nullptr;
  // Checked before allocating: a garbage length must not reserve gigabytes.
  if (m_length - m_readPos < *size) throw invalidprotocol(L"Unexpected end of data when read from serializer.");
  void* block = std::malloc(*size);
  if (block == nullptr) raiseOutOfMemory();
  try {
    read(*size, block);
  } catch (...) {
    std::free(block);
    throw;
  }
  return block;
}

void vserializer::writeString(const std::wstring& text) {
  if (text.size() > (0xFFFFFFF0u - 1) / 2) raiseOutOfMemory();
  const std::string bytes = toUtf16le(text);
  const DWORD size = static_cast<DWORD>(bytes.size());
  // The prefix counts the type byte too: "ab" is 4 bytes of UTF-16, so the prefix is 5 and the
  // item takes 9 bytes.
  unsigned char* out = extend(5 + size);
  putDword(out, size + 1);
  out[4] = 2;
  if (size != 0) std::memcpy(out + 5, bytes.data(), size);
}

void vserializer::readString(std::wstring& out) {
  DWORD size = 0;
  void* block = readBlob(&size);
  // Even an empty string has its type byte, so an empty blob is malformed; past this check size -
  // 1 cannot wrap.
  if (block == nullptr) throw invalidprotocol(L"Unexpected end of data when read C-string from serializer.");
  FreeOnExit holder{block};
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  switch (bytes[0]) {
    case 1:
      out = wstr(std::string(reinterpret_cast<const char*>(bytes + 1), size - 1), CP_ACP);
      return;
    case 2:
      out = fromUtf16le(bytes + 1, size - 1);
      return;
    default:
      throw invalidprotocol(L"Unsupported char size when read C-string from serializer.");
  }
}

std::wstring vserializer::readString() {
  std::wstring text;
  readString(text);
  return text;
}
