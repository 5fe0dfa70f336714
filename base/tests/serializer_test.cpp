/*
 * Checks the wire format of vserializer in both directions: written items are compared byte for
 * byte with blocks built by hand, and such blocks are read back as replies. The helpers build the
 * bytes without the serializer, so a mistake in it cannot hide in the expected data. Reading moves
 * one position forward through the block, so the order of the reads must match the order of the
 * items. Failures come in two kinds, which the tests keep apart: malformed data raises
 * invalidprotocol, while an error sent by the service raises a vexception with its text.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/ipc/serializer.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const vserializer& s) {
  return Bytes(s.data(), s.data() + s.length());
}

// A serializer that adopts a copy of the given bytes, as a received reply does.
struct Reply {
  // Nothing here frees the block, since it passes to the serializer. An empty reply becomes a null
  // pointer with length 0.
  explicit Reply(const Bytes& bytes) : s(copy(bytes), static_cast<DWORD>(bytes.size())) {}
  static void* copy(const Bytes& bytes) {
    if (bytes.empty()) return nullptr;
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
  }
  vserializer s;
};

// Low byte first, whatever the machine's own order: 29 becomes 1D 00 00 00.
Bytes dword(DWORD v) {
  return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Takes the low 16 bits of each wchar_t and drops anything above them, so a character outside the
// BMP must be given as two surrogates where wchar_t is wider.
Bytes utf16le(const std::wstring& text) {
  Bytes out;
  for (wchar_t c : text) {
    out.push_back(static_cast<unsigned char>(c & 0xFF));
    out.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
  }
  return out;
}

// Runs f and returns the message of the protocol fault it raises. Other outcomes come back as
// marker texts, so a comparison with the expected message fails and shows what happened instead.
template <class F>
std::wstring protocolError(F&& f) {
  try {
    f();
  } catch (const vserializer::invalidprotocol& e) {
    EXPECT_TRUE(e.locations().empty());
    return e.messageText();
  } catch (...) {
    return L"<other exception>";
  }
  return L"<nothing raised>";
}

TEST(Serializer, StringItemIsLengthCharSizeAndUtf16le) {
  vserializer s;
  s.writeString(L"PRODUCT_ROOT_D");
  // The length covers the character size byte and the text: 1 + 2 * 14 = 29. With the four length
  // bytes in front, the item takes 33.
  EXPECT_EQ(cat({dword(29), {2}, utf16le(L"PRODUCT_ROOT_D")}), bytesOf(s));
  ASSERT_EQ(33u, s.length());

  // A character outside the BMP travels as its two surrogates; an empty text as n = 1.
  vserializer t;
  t.writeString(L"\xD83D\xDE00");
  t.writeString(L"");
  // Two surrogates give 1 + 2 * 2 = 5, and D83D is stored as 3D D8. The empty text still has its
  // size byte, hence the length 1.
  EXPECT_EQ(cat({dword(5), {2, 0x3D, 0xD8, 0x00, 0xDE}, dword(1), {2}}), bytesOf(t));
}

TEST(Serializer, BlobAndRawAppendAndGuidLayout) {
  // {AD3EBC3C-E6B9-4FCF-ABB9-ED1B3D524F22} in Windows GUID memory layout.
  const GUID method = {0xAD3EBC3C, 0xE6B9, 0x4FCF, {0xAB, 0xB9, 0xED, 0x1B, 0x3D, 0x52, 0x4F, 0x22}};
  vserializer s;
  // append returns the total length so far. With false as the last argument the data gets a length
  // in front: 4 + 16 = 20 here, and 20 + 4 + 4 = 28 for the next one.
  EXPECT_EQ(20u, s.append(16, &method, false));
  EXPECT_EQ(cat({dword(16),
                 {0x3C, 0xBC, 0x3E, 0xAD, 0xB9, 0xE6, 0xCF, 0x4F, 0xAB, 0xB9, 0xED, 0x1B, 0x3D, 0x52, 0x4F, 0x22}}),
            bytesOf(s));
  const int kind = 2;
  EXPECT_EQ(28u, s.append(4, &kind, false));
  EXPECT_EQ(0u, s.append(0, nullptr, true)); // nothing to add
  EXPECT_EQ(28u, s.length());
  // With true the bytes are added without a length, so the total grows by just 2.
  EXPECT_EQ(30u, s.append(2, "ab", true));
  EXPECT_EQ(cat({dword(4), dword(2), {'a', 'b'}}), Bytes(s.data() + 20, s.data() + 30));

  // Growing over many appends keeps every byte.
  vserializer big;
  // The text lengths run from 0 to 6 over and over, so items of 5 to 17 bytes fall at changing
  // offsets when the block grows.
  for (int i = 0; i < 1000; ++i) big.writeString(std::wstring(static_cast<std::size_t>(i % 7), L'x'));
  Reply back(bytesOf(big));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(std::wstring(static_cast<std::size_t>(i % 7), L'x'), back.s.readString());
}

TEST(Serializer, ReadsStringItemsOfBothCharacterSizes) {
  // The length counts bytes after itself, including the size byte: 5 is four ANSI characters or
  // two UTF-16 ones. The third item has 4, which leaves one whole character and an odd byte.
  Reply r(cat({dword(5),
               {1, 'c', 'a', 'f', 0xE9}, // ANSI (Windows-1252)
               dword(5),
               {2, 'h', 0, 'i', 0},
               dword(4),
               {2, 'o', 0, 'k'}, // the odd last byte is dropped
               dword(1),
               {2}}));
  EXPECT_EQ(L"caf\u00e9", r.s.readString());
  std::wstring out;
  r.s.readString(out);
  EXPECT_EQ(L"hi", out);
  EXPECT_EQ(L"o", r.s.readString());
  EXPECT_EQ(L"", r.s.readString());
  // The position reaches the end, so the dropped odd byte was consumed and did not shift the item
  // after it.
  EXPECT_EQ(r.s.length(), r.s.readPosition());
}

// A length that exceeds the remaining bytes is the common fault. 0xFFFFFFF0 is not the error
// marker and so counts as a length. A blob of length 0 has no size byte and gets a message of its
// own. When the text behind an error marker cannot be read, the double exception message replaces
// the original fault.
TEST(Serializer, MalformedDataRaisesInvalidProtocol) {
  struct Case {
    const char* what;
    Bytes bytes;
    const wchar_t* message;
  } cases[] = {
      {"empty reply", {}, L"Unexpected end of data when read from serializer."},
      {"short length", {5, 0}, L"Unexpected end of data when read from serializer."},
      {"item cut short", cat({dword(7), {2, 'a', 0}}), L"Unexpected end of data when read from serializer."},
      {"huge length", cat({dword(0xFFFFFFF0u), {2}}), L"Unexpected end of data when read from serializer."},
      {"empty blob", dword(0), L"Unexpected end of data when read C-string from serializer."},
      {"char size 3", cat({dword(3), {3, 'a', 'b'}}), L"Unsupported char size when read C-string from serializer."},
      {"error text cut short", cat({dword(0xFFFFFFFFu), dword(9), {2, 'x'}}),
       L"Double exception on read from serializer"},
      {"error marker alone", dword(0xFFFFFFFFu), L"Double exception on read from serializer"},
  };
  for (const Case& c : cases) {
    Reply r(c.bytes);
    EXPECT_EQ(c.message, protocolError([&] { r.s.readString(); })) << c.what;
  }
}

TEST(Serializer, ErrorMarkerRaisesTheServiceText) {
  // The marker is followed by an ordinary string item: 1 + 2 * 4 = 9 bytes for boom.
  Reply r(cat({dword(0xFFFFFFFFu), dword(9), {2}, utf16le(L"boom")}));
  try {
    r.s.readString();
    FAIL() << "nothing raised";
  } catch (const vserializer::invalidprotocol&) {
    FAIL() << "an error reply is no protocol fault";
  } catch (const vexception& e) {
    EXPECT_EQ(L"boom", e.messageText());
    EXPECT_TRUE(e.locations().empty());
  }
}

TEST(Serializer, ReadBlobAndRead) {
  Reply r(cat({dword(0), dword(3), {7, 8, 9}, {0xAA, 0xBB}}));
  DWORD size = 99;
  // A blob of length 0 gives null and sets the size to 0; it is no error, unlike for readString.
  EXPECT_EQ(nullptr, r.s.readBlob(&size));
  EXPECT_EQ(0u, size);
  void* block = r.s.readBlob(&size);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(3u, size);
  EXPECT_EQ(0, std::memcmp(block, "\x07\x08\x09", 3));
  // The block is a malloc copy that belongs to the caller.
  std::free(block);
  unsigned char two[2];
  // read takes raw bytes with no length in front, so the caller has to know how many there are.
  r.s.read(2, two);
  EXPECT_EQ(0xAA, two[0]);
  // All the data is used up, so asking for even one more byte raises the protocol fault.
  EXPECT_EQ(L"Unexpected end of data when read from serializer.", protocolError([&] { r.s.read(1, two); }));
}

} // namespace
