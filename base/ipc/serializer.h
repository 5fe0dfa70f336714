// vserializer: the growable byte buffer of length-prefixed items that panel service requests and
// replies are made of.
#pragma once

#include <windows.h>

#include <string>

#include "base/runtime/vexception.h"

class vserializer {
public:
  // Received data that is malformed or short; raised with a message and no location.
  class invalidprotocol : public vexception {
  public:
    explicit invalidprotocol(std::wstring message) : vexception(std::move(message)) {}
  };

  vserializer() = default;
  // Adopts a block from malloc holding length received bytes.
  vserializer(void* data, DWORD length);
  ~vserializer();
  vserializer(const vserializer&) = delete;
  vserializer& operator=(const vserializer&) = delete;
  vserializer(vserializer&& other) noexcept;

  // A blob (DWORD size, then the bytes), or with raw the bytes alone; the new length.
  DWORD append(DWORD size, const void* bytes, bool raw);
  // Copies the next size bytes and advances; raises invalidprotocol when fewer remain.
  void read(DWORD size, void* out);
  // The next blob as a block from malloc that the caller frees, or null when it is empty. An
  // error marker raises a vexception carrying the text that follows it.
  void* readBlob(DWORD* size);
  void writeString(const std::wstring& text);
  void readString(std::wstring& out);
  std::wstring readString();

  const unsigned char* data() const { return m_data; }
  DWORD length() const { return m_length; }
  DWORD readPosition() const { return m_readPos; }

private:
  // Room for need more bytes at the end (length grows by need); the start of that room.
  unsigned char* extend(DWORD need);

  unsigned char* m_data = nullptr;
  DWORD m_readPos = 0;
  DWORD m_length = 0;
  DWORD m_capacity = 0;
};
