/*
 * Translates between the bytes on the pipe and the requests and replies the service works with. A
 * request body is a method id followed by items, each with a 32-bit length in front; parseRequest
 * finds the id in a table and checks that the items fit that method. Replies are built from the
 * same kind of string item, with a marker in front for errors. The length around a whole message
 * is handled by the caller. The functions share no changing state, so threads can use them at the
 * same time.
 */
#include "wire.h"

#include <cstring>

namespace panelservice {

namespace {

struct MethodId {
  GUID id;
  Method method;
  const wchar_t* name;
};

// One row serves both directions: parseRequest matches the id and methodName returns the name. A
// new method needs a row here and a case in the count check of parseRequest.
const MethodId kMethods[] = {
    {{0xAD3EBC3C, 0xE6B9, 0x4FCF, {0xAB, 0xB9, 0xED, 0x1B, 0x3D, 0x52, 0x4F, 0x22}}, Method::getString, L"getString"},
    {{0x943B58AA, 0x49DE, 0x47A5, {0xAA, 0x59, 0x0E, 0x01, 0x0A, 0x48, 0xC3, 0x41}},
     Method::componentInfo,
     L"componentInfo"},
    {{0x50A1A607, 0x50B9, 0x4DB3, {0x92, 0xEC, 0xB9, 0x40, 0xEB, 0x87, 0xF8, 0xFF}},
     Method::getPassword,
     L"getPassword"},
    {{0x34D9F754, 0x8BE8, 0x46FE, {0x9C, 0xF2, 0x3A, 0xFD, 0xBE, 0x4E, 0x8D, 0xD8}},
     Method::setPassword,
     L"setPassword"},
    {{0xC3E0A5CB, 0x2FD5, 0x4CC5, {0x8B, 0x2F, 0x8A, 0x2D, 0x88, 0x10, 0x5A, 0x6D}},
     Method::getExtString,
     L"getExtString"},
};

// The GUID as it travels: Data1, Data2, Data3 little-endian, then Data4 in order.
Bytes guidBytes(const GUID& g) {
  Bytes out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(g.Data1 >> (8 * i)));
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<unsigned char>(g.Data2 >> (8 * i)));
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<unsigned char>(g.Data3 >> (8 * i)));
  for (unsigned char b : g.Data4) out.push_back(b);
  return out;
}

// The caller must make sure that four bytes exist from this position. The lowest byte comes first:
// 05 01 00 00 reads as 261.
uint32_t dwordAt(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void putDword(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The length counts the character-size byte plus two bytes per unit: "ab" gives length 5, then 2,
// 'a', 0, 'b', 0. An empty text still has length 1.
void putString(Bytes& out, const std::wstring& text) {
  putDword(out, static_cast<uint32_t>(2 * text.size() + 1));
  out.push_back(2);
  for (wchar_t c : text) {
    const unsigned unit = static_cast<unsigned>(c) & 0xFFFFu;
    out.push_back(static_cast<unsigned char>(unit));
    out.push_back(static_cast<unsigned char>(unit >> 8));
  }
}

} // namespace

const wchar_t* methodName(Method method) {
  for (const MethodId& m : kMethods)
    if (m.method == method) return m.name;
  return L"unknown";
}

bool parseRequest(const Bytes& body, Request& out) {
  // The fixed start is a length of 16 in four bytes and the 16-byte id, 20 bytes together; this
  // check makes the reads below it valid.
  if (body.size() < 20 || dwordAt(body, 0) != 16) return false;
  const Bytes id(body.begin() + 4, body.begin() + 20);
  // Clears what an earlier parse left. When the result is false the request may be half filled and
  // must not be used.
  out = Request();
  for (const MethodId& m : kMethods)
    if (guidBytes(m.id) == id) out.method = m.method;
  if (out.method == Method::unknown) return false;
  size_t at = 20;
  bool sawKind = false;
  while (at < body.size()) {
    if (body.size() - at < 4) return false;
    const uint32_t n = dwordAt(body, at);
    at += 4;
    // Compared with the bytes left instead of adding n to the position, so a huge length cannot
    // wrap around and pass.
    if (n > body.size() - at) return false;
    // Items carry no type, so the integer is known by its place: four bytes long, after the one
    // string, and only once. Elsewhere an item of four bytes is taken as a string.
    if (n == 4 && out.method == Method::componentInfo && out.strings.size() == 1 && !sawKind) {
      out.kind = static_cast<int32_t>(dwordAt(body, at));
      sawKind = true;
    } else {
      // A string item: the character size, then the text. Requests always use UTF-16.
      if (n == 0 || body[at] != 2) return false;
      std::wstring text;
      for (uint32_t i = 0; i + 1 < n; i += 2)
        text.push_back(static_cast<wchar_t>(body[at + 1 + i] | body[at + 2 + i] << 8));
      out.strings.push_back(std::move(text));
    }
    at += n;
  }
  // Exact counts are required, since answer takes the first and second string without looking.
  switch (out.method) {
    case Method::getString:
    case Method::getPassword:
      return out.strings.size() == 1;
    case Method::componentInfo:
      return out.strings.size() == 1 && sawKind;
    case Method::setPassword:
    case Method::getExtString:
      return out.strings.size() == 2;
    default:
      return false;
  }
}

Bytes stringReply(const std::wstring& text) {
  Bytes out;
  putString(out, text);
  return out;
}

// The marker stands where a string reply has its item length, so the first four bytes tell the two
// kinds apart.
Bytes errorReply(const std::wstring& text) {
  Bytes out;
  putDword(out, 0xFFFFFFFFu);
  putString(out, text);
  return out;
}

// The first call measures and the second fills. The explicit length keeps embedded zeros and adds
// no terminator; a length of 0 would make the call fail, so empty text returns early. A failed
// conversion also gives an empty text.
std::wstring fromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Works like fromUtf8 in the other direction, so here too an empty result can mean empty input or
// a failed conversion.
std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

} // namespace panelservice
