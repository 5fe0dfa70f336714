// SIDs as byte strings inside winsim.
#include "accounts/sid.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>

namespace winsim {

// Builds, takes apart, prints and parses SIDs held in their binary Windows layout, and compares
// account names without regard to case. The layout is a revision byte, a count byte, six authority
// bytes with the highest first, then four bytes for each subauthority. The count byte must agree
// with the length of the vector, as the accessors trust it and do no bounds checks. Raw pointers
// should pass sidIsValid before they are measured or copied.
SidBytes makeSid(ULONGLONG authority, const std::vector<DWORD>& subs) {
  SidBytes out(8 + 4 * subs.size());
  out[0] = SID_REVISION;
  out[1] = static_cast<BYTE>(subs.size());
  // For authority 5 the shifts run from 40 down to 0, so five zero bytes are followed by 5.
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
  for (std::size_t i = 0; i < subs.size(); ++i) std::memcpy(&out[8 + 4 * i], &subs[i], 4);
  return out;
}

SidBytes makeSid(ULONGLONG authority, std::initializer_list<DWORD> subs) {
  // The explicit vector selects the other overload; passing the list on as it is would call this
  // function again.
  return makeSid(authority, std::vector<DWORD>(subs));
}

SidBytes appendRid(const SidBytes& sid, DWORD rid) {
  SidBytes out = sid;
  // Count and length grow together: a domain SID with 4 subauthorities goes from 24 to 28 bytes.
  out[1] = static_cast<BYTE>(out[1] + 1);
  out.resize(out.size() + 4);
  std::memcpy(&out[out.size() - 4], &rid, 4);
  return out;
}

bool sidIsValid(const void* sid) {
  if (sid == nullptr) return false;
  const BYTE* b = static_cast<const BYTE*>(sid);
  // Looks at the first two bytes only. That the memory holds all the subauthorities counted there
  // is up to the caller.
  return b[0] == SID_REVISION && b[1] <= SID_MAX_SUB_AUTHORITIES;
}

DWORD sidLength(const void* sid) {
  return 8 + 4 * static_cast<const BYTE*>(sid)[1];
}

SidBytes sidCopy(const void* sid) {
  const BYTE* b = static_cast<const BYTE*>(sid);
  return SidBytes(b, b + sidLength(sid));
}

ULONGLONG sidAuthority(const SidBytes& sid) {
  ULONGLONG value = 0;
  for (int i = 0; i < 6; ++i) value = (value << 8) | sid[2 + i];
  return value;
}

BYTE sidSubCount(const SidBytes& sid) {
  return sid[1];
}

DWORD sidSub(const SidBytes& sid, BYTE index) {
  DWORD value;
  std::memcpy(&value, &sid[8 + 4 * index], 4);
  return value;
}

DWORD sidLastRid(const SidBytes& sid) {
  // A SID without subauthorities gives 0, the same as one whose last subauthority is 0.
  return sid[1] == 0 ? 0 : sidSub(sid, static_cast<BYTE>(sid[1] - 1));
}

// Undoes appendRid, giving the domain SID of an account SID. A SID with no subauthorities comes
// back unchanged.
SidBytes sidPrefix(const SidBytes& sid) {
  SidBytes out = sid;
  if (out[1] > 0) {
    out[1] = static_cast<BYTE>(out[1] - 1);
    out.resize(out.size() - 4);
  }
  return out;
}

std::wstring sidToString(const SidBytes& sid) {
  std::string text = "S-1-";
  ULONGLONG authority = sidAuthority(sid);
  char buffer[32];
  // An authority that does not fit in 32 bits is written as 0x and twelve hexadecimal digits, a
  // form parseNumber reads back.
  if (authority >> 32) {
    std::snprintf(buffer, sizeof buffer, "0x%012llX", static_cast<unsigned long long>(authority));
  } else {
    std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(authority));
  }
  text += buffer;
  for (BYTE i = 0; i < sidSubCount(sid); ++i) {
    std::snprintf(buffer, sizeof buffer, "-%u", sidSub(sid, i));
    text += buffer;
  }
  return std::wstring(text.begin(), text.end());
}

namespace {

// One number of a SID string: decimal, or hexadecimal after 0x; false when malformed or too large.
bool parseNumber(const std::wstring& text, std::size_t& pos, ULONGLONG limit, ULONGLONG& value) {
  value = 0;
  std::size_t start = pos;
  bool hex = pos + 1 < text.size() && text[pos] == L'0' && (text[pos + 1] == L'x' || text[pos + 1] == L'X');
  // Moving start past the prefix makes a bare 0x fail the final test for at least one digit.
  if (hex) pos += 2, start = pos;
  while (pos < text.size()) {
    wchar_t c = text[pos];
    unsigned digit;
    if (c >= L'0' && c <= L'9') {
      digit = static_cast<unsigned>(c - L'0');
    } else if (hex && c >= L'a' && c <= L'f') {
      digit = static_cast<unsigned>(c - L'a' + 10);
    } else if (hex && c >= L'A' && c <= L'F') {
      digit = static_cast<unsigned>(c - L'A' + 10);
    } else {
      break;
    }
    value = value * (hex ? 16 : 10) + digit;
    // Checking after each digit also prevents overflow: the limits used are at most 48 bits, so
    // one more digit still fits in 64.
    if (value > limit) return false;
    ++pos;
  }
  return pos > start;
}

} // namespace

std::optional<SidBytes> sidFromString(const std::wstring& text) {
  if (text.size() < 4 || (text[0] != L'S' && text[0] != L's') || text[1] != L'-' || text[2] != L'1' ||
      text[3] != L'-') {
    return std::nullopt;
  }
  std::size_t pos = 4;
  ULONGLONG authority;
  if (!parseNumber(text, pos, 0xFFFFFFFFFFFFull, authority)) return std::nullopt;
  std::vector<DWORD> subs;
  // The loop may run zero times, so S-1-5 is accepted with no subauthorities, while S-1-5- fails
  // because no digit follows the dash.
  while (pos < text.size()) {
    if (text[pos] != L'-') return std::nullopt;
    ++pos;
    ULONGLONG sub;
    if (!parseNumber(text, pos, 0xFFFFFFFFull, sub)) return std::nullopt;
    subs.push_back(static_cast<DWORD>(sub));
    if (subs.size() > SID_MAX_SUB_AUTHORITIES) return std::nullopt;
  }
  return makeSid(authority, subs);
}

namespace {

// Created once and kept for the life of the process. If the locale is unavailable the value is
// null, and upperName then converts only a to z.
locale_t unicodeLocale() {
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

} // namespace

std::wstring upperName(const std::wstring& name) {
  std::wstring out = name;
  locale_t l = unicodeLocale();
  for (auto& c : out) {
    // Surrogate units stay as they are: names are compared unit by unit, as Windows does.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    wint_t upper = l != static_cast<locale_t>(0) ? towupper_l(static_cast<wint_t>(c), l)
                                                 : static_cast<wint_t>(c >= L'a' && c <= L'z' ? c - 32 : c);
    // An uppercase form that does not fit in one 16-bit unit is ignored and the character stays as
    // it was.
    if (upper <= 0xFFFF) c = static_cast<wchar_t>(upper);
  }
  return out;
}

bool namesEqual(const std::wstring& a, const std::wstring& b) {
  // Uppercasing replaces unit for unit and never changes the length, so names of different sizes
  // can be rejected before converting them.
  return a.size() == b.size() && upperName(a) == upperName(b);
}

} // namespace winsim
