// The string forms of security descriptors (owner, group, DACL and SACL with their ACEs).
#include "security/acewalk.h"
#include "security/sdformat.h"

#include "accounts/sddlalias.h"
#include "accounts/sid.h"
#include "core/text.h"

#include <sddl.h>

#include <cstring>
#include <cwctype>
#include <string>

using namespace winsim;
using namespace winsim::security;

namespace {

// Translates descriptors to and from SDDL text. Going in, parseDescriptorText drives one Reader
// cursor over the string and hands each ACL to parseAcl, which hands each parenthesised ACE to
// parseAce; going out, aclText and aceText append to one string in the same layout. Both
// directions share name tables, whose order matters because the writer takes the first whole-mask
// match and emits flags and bits in table order. The helpers report error codes or false, and the
// two exported functions turn these into the last error and allocate the result with LocalAlloc,
// which the caller frees with LocalFree.
struct Named {
  const wchar_t* text;
  DWORD value;
};

// Whole-mask names, tried first when writing (the file and key rights).
const Named kCombinedRights[] = {
    {L"FA", 0x1F01FF}, {L"FR", 0x120089}, {L"FW", 0x120116}, {L"FX", 0x1200A0},
    {L"KA", 0xF003F},  {L"KR", 0x20019},  {L"KW", 0x20006},  {L"KX", 0x20019},
};

// One-bit names in ascending bit order, the order in which they are written.
const Named kSingleRights[] = {
    {L"CC", 0x1},        {L"DC", 0x2},        {L"LC", 0x4},     {L"SW", 0x8},        {L"RP", 0x10},
    {L"WP", 0x20},       {L"DT", 0x40},       {L"LO", 0x80},    {L"CR", 0x100},      {L"SD", 0x10000},
    {L"RC", 0x20000},    {L"WD", 0x40000},    {L"WO", 0x80000}, {L"GA", 0x10000000}, {L"GX", 0x20000000},
    {L"GW", 0x40000000}, {L"GR", 0x80000000},
};

// Names that are read but never written.
const Named kReadOnlyRights[] = {{L"NR", 0x1}, {L"NW", 0x2}, {L"NX", 0x4}};

// 0xFF must stay unused as a value here, because parseAce takes it to mean that no name matched.
const Named kAceTypes[] = {
    {L"A", ACCESS_ALLOWED_ACE_TYPE},          {L"D", ACCESS_DENIED_ACE_TYPE},
    {L"OA", ACCESS_ALLOWED_OBJECT_ACE_TYPE},  {L"OD", ACCESS_DENIED_OBJECT_ACE_TYPE},
    {L"AU", SYSTEM_AUDIT_ACE_TYPE},           {L"AL", SYSTEM_ALARM_ACE_TYPE},
    {L"OU", SYSTEM_AUDIT_OBJECT_ACE_TYPE},    {L"OL", SYSTEM_ALARM_OBJECT_ACE_TYPE},
    {L"ML", SYSTEM_MANDATORY_LABEL_ACE_TYPE},
};

// In the order they are written.
const Named kAceFlags[] = {
    {L"OI", OBJECT_INHERIT_ACE},     {L"CI", CONTAINER_INHERIT_ACE}, {L"NP", NO_PROPAGATE_INHERIT_ACE},
    {L"IO", INHERIT_ONLY_ACE},       {L"ID", INHERITED_ACE},         {L"SA", SUCCESSFUL_ACCESS_ACE_FLAG},
    {L"FA", FAILED_ACCESS_ACE_FLAG},
};

// A cursor over text it does not own: the string must outlive the Reader. pos_ never passes the
// end of the text, which lets compare and substr run without a range error.
class Reader {
public:
  explicit Reader(const std::wstring& text) : text_(text) {}
  void skipSpace() {
    while (pos_ < text_.size() && std::iswspace(static_cast<wint_t>(text_[pos_]))) ++pos_;
  }
  bool atEnd() {
    skipSpace();
    return pos_ >= text_.size();
  }
  wchar_t peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : 0; }
  // On a mismatch only leading spaces are consumed, so callers can try one word after another. It
  // is a case-sensitive prefix test with no look at what follows the word.
  bool take(const wchar_t* word) {
    skipSpace();
    const size_t n = wideLength(word);
    if (text_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }
  // The text up to (not including) the first of the stop characters, spaces trimmed.
  std::wstring until(const wchar_t* stops) {
    skipSpace();
    size_t end = pos_;
    while (end < text_.size() && std::wcschr(stops, text_[end]) == nullptr) ++end;
    std::wstring word = text_.substr(pos_, end - pos_);
    // The stop character stays unread for the next take. With no stop in sight the rest of the
    // text is consumed and that take fails.
    pos_ = end;
    while (!word.empty() && std::iswspace(static_cast<wint_t>(word.back()))) word.pop_back();
    return word;
  }
  // The text of an owner or group: up to the next component ("O:", "G:", "D:", "S:") or the end.
  std::wstring sidWord() {
    skipSpace();
    size_t end = pos_;
    while (end < text_.size()) {
      const wchar_t c = text_[end];
      // No separator stands between components, so a component letter followed by a colon ends the
      // word: in "BAG:SY" the scan stops at G and yields BA. The end > pos_ test keeps the first
      // character from being taken for a component.
      if (end > pos_ && end + 1 < text_.size() && text_[end + 1] == L':' && std::wcschr(L"OGDS", c) != nullptr) break;
      if (std::iswspace(static_cast<wint_t>(c))) break;
      ++end;
    }
    std::wstring word = text_.substr(pos_, end - pos_);
    pos_ = end;
    return word;
  }

private:
  const std::wstring& text_;
  size_t pos_ = 0;
};

// Length decides the form: two characters are looked up as an alias, anything longer must start
// with "S-". An empty word yields no SID and fails the parse.
std::optional<SidBytes> parseSid(const std::wstring& word) {
  if (word.size() == 2) return sidFromSddlAlias(word);
  if (word.size() > 2 && word[0] == L'S' && word[1] == L'-') return sidFromString(word);
  return std::nullopt;
}

std::optional<DWORD> parseRights(const std::wstring& word) {
  if (word.empty()) return 0u;
  // A bare "0x" is too short for this branch and is then refused by the decimal one at the x.
  if (word.size() > 2 && word[0] == L'0' && (word[1] == L'x' || word[1] == L'X')) {
    DWORD value = 0;
    for (size_t i = 2; i < word.size(); ++i) {
      const wchar_t c = word[i];
      DWORD digit;
      if (c >= L'0' && c <= L'9')
        digit = c - L'0';
      else if (c >= L'a' && c <= L'f')
        digit = c - L'a' + 10;
      else if (c >= L'A' && c <= L'F')
        digit = c - L'A' + 10;
      else
        return std::nullopt;
      // Checked before the shift: above 0x0FFFFFFF the top digit is in use and another one would
      // push it out. Leading zeros do not count against the limit.
      if (value > 0x0FFFFFFF) return std::nullopt;
      value = value * 16 + digit;
    }
    return value;
  }
  if (std::iswdigit(static_cast<wint_t>(word[0]))) {
    ULONGLONG value = 0;
    for (wchar_t c : word) {
      if (c < L'0' || c > L'9') return std::nullopt;
      value = value * 10 + static_cast<ULONGLONG>(c - L'0');
      // Tested after each digit, so the 64-bit value cannot wrap: 0xFFFFFFFF * 10 + 9 still fits.
      if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<DWORD>(value);
  }
  if (word.size() % 2) return std::nullopt;
  DWORD value = 0;
  for (size_t i = 0; i < word.size(); i += 2) {
    const std::wstring pair = word.substr(i, 2);
    bool found = false;
    // Names combine by OR, so FRFW gives 0x120089 | 0x120116 = 0x12019F. The found flag makes the
    // first table that knows a pair win.
    for (const auto& n : kCombinedRights) {
      if (pair == n.text) {
        value |= n.value;
        found = true;
        break;
      }
    }
    for (const auto& n : kSingleRights) {
      if (!found && pair == n.text) {
        value |= n.value;
        found = true;
      }
    }
    for (const auto& n : kReadOnlyRights) {
      if (!found && pair == n.text) {
        value |= n.value;
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return value;
}

int hexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
std::optional<GUID> parseGuid(const std::wstring& word) {
  if (word.size() != 36 || word[8] != L'-' || word[13] != L'-' || word[18] != L'-' || word[23] != L'-') {
    return std::nullopt;
  }
  std::wstring hex;
  for (wchar_t c : word) {
    if (c == L'-') continue;
    if (hexValue(c) < 0) return std::nullopt;
    hex.push_back(c);
  }
  // The hex string has no hyphens, so the fields start at 0, 8, 12 and 16. Data1 to Data3 are read
  // as numbers, Data4 byte by byte in text order.
  auto field = [&](size_t at, size_t digits) {
    ULONGLONG v = 0;
    for (size_t i = 0; i < digits; ++i) v = v * 16 + static_cast<ULONGLONG>(hexValue(hex[at + i]));
    return v;
  };
  GUID g{};
  g.Data1 = static_cast<DWORD>(field(0, 8));
  g.Data2 = static_cast<WORD>(field(8, 4));
  g.Data3 = static_cast<WORD>(field(12, 4));
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(field(16 + 2 * i, 2));
  return g;
}

// Lower-case hexadecimal digits, at least `width` of them.
void appendHex(std::wstring& out, ULONGLONG value, int width) {
  static const wchar_t digits[] = L"0123456789abcdef";
  // Room for the 16 digits of a 64-bit value; width must not exceed the buffer. Digits are
  // collected from the low end and then emitted backwards: 0x2A with width 4 is stored as a, 2, 0,
  // 0 and written as 002a.
  wchar_t buf[17];
  int n = 0;
  do {
    buf[n++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0 || n < width);
  while (n > 0) out += buf[--n];
}

std::wstring guidText(const GUID& g) {
  std::wstring out;
  appendHex(out, g.Data1, 8);
  out += L'-';
  appendHex(out, g.Data2, 4);
  out += L'-';
  appendHex(out, g.Data3, 4);
  out += L'-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) out += L'-';
    appendHex(out, g.Data4[i], 2);
  }
  return out;
}

// One "(type;flags;rights;object;inherited object;sid)" into the ACE bytes; false when malformed.
bool parseAce(Reader& r, std::vector<BYTE>& aces, bool& objectAce) {
  if (!r.take(L"(")) return false;
  // Stopping at ")" as well as ";" makes an ACE with too few fields fail at the next take instead
  // of running on into the following ACE.
  const std::wstring typeWord = r.until(L";)");
  if (!r.take(L";")) return false;
  const std::wstring flagWord = r.until(L";)");
  if (!r.take(L";")) return false;
  const std::wstring rightsWord = r.until(L";)");
  if (!r.take(L";")) return false;
  const std::wstring objectWord = r.until(L";)");
  if (!r.take(L";")) return false;
  const std::wstring inheritedWord = r.until(L";)");
  if (!r.take(L";")) return false;
  const std::wstring sidWordText = r.until(L";)");
  // A conditional expression or resource attribute may follow; this system has none.
  if (!r.take(L")")) return false;

  BYTE type = 0xFF;
  for (const auto& t : kAceTypes) {
    if (typeWord == t.text) type = static_cast<BYTE>(t.value);
  }
  if (type == 0xFF) return false;
  BYTE flags = 0;
  if (flagWord.size() % 2) return false;
  for (size_t i = 0; i < flagWord.size(); i += 2) {
    const std::wstring pair = flagWord.substr(i, 2);
    bool found = false;
    // FA here is the failed-access audit flag, while the same letters in the rights field mean
    // 0x1F01FF, so the two tables must stay separate.
    for (const auto& f : kAceFlags) {
      if (pair == f.text) {
        flags |= static_cast<BYTE>(f.value);
        found = true;
      }
    }
    if (!found) return false;
  }
  const auto rights = parseRights(rightsWord);
  if (!rights) return false;
  const auto sid = parseSid(sidWordText);
  if (!sid) return false;

  const bool isObject = isObjectAceType(type);
  std::optional<GUID> objectType, inheritedType;
  if (!objectWord.empty() || !inheritedWord.empty()) {
    // Only object ACE types have room for GUIDs. An object type with both fields empty is accepted
    // and gets object flags of 0.
    if (!isObject) return false;
    if (!objectWord.empty() && !(objectType = parseGuid(objectWord))) return false;
    if (!inheritedWord.empty() && !(inheritedType = parseGuid(inheritedWord))) return false;
  }
  // Four bytes of header and four of mask, filled in at the end, once the size is known and no
  // insert can move the buffer.
  std::vector<BYTE> ace(8, 0);
  if (isObject) {
    objectAce = true;
    DWORD objectFlags =
        (objectType ? ACE_OBJECT_TYPE_PRESENT : 0) | (inheritedType ? ACE_INHERITED_OBJECT_TYPE_PRESENT : 0);
    const BYTE* p = reinterpret_cast<const BYTE*>(&objectFlags);
    ace.insert(ace.end(), p, p + 4);
    // The object type comes before the inherited type and an absent one takes no space, so the SID
    // starts at offset 12, 28 or 44. The flags written above tell a reader which.
    for (const auto& g : {objectType, inheritedType}) {
      if (g) {
        const BYTE* q = reinterpret_cast<const BYTE*>(&*g);
        ace.insert(ace.end(), q, q + sizeof(GUID));
      }
    }
  }
  ace.insert(ace.end(), sid->begin(), sid->end());
  auto* header = reinterpret_cast<ACE_HEADER*>(ace.data());
  header->AceType = type;
  header->AceFlags = flags;
  header->AceSize = static_cast<WORD>(ace.size());
  setAceMask(header, *rights);
  aces.insert(aces.end(), ace.begin(), ace.end());
  return true;
}

// "D:" or "S:" already taken: flags, then the ACEs. Sets the ACL (or a NULL ACL) on the descriptor.
DWORD parseAcl(Reader& r, Descriptor& d, bool dacl) {
  WORD control = 0;
  bool nullAcl = false;
  for (;;) {
    if (r.take(L"NO_ACCESS_CONTROL"))
      nullAcl = true;
    else if (r.take(L"P"))
      control |= dacl ? SE_DACL_PROTECTED : SE_SACL_PROTECTED;
    else if (r.take(L"AI"))
      control |= dacl ? SE_DACL_AUTO_INHERITED : SE_SACL_AUTO_INHERITED;
    else if (r.take(L"AR"))
      control |= dacl ? SE_DACL_AUTO_INHERIT_REQ : SE_SACL_AUTO_INHERIT_REQ;
    else
      break;
  }
  std::vector<BYTE> aces;
  WORD count = 0;
  bool objectAce = false;
  for (;;) {
    r.skipSpace();
    if (r.peek() != L'(') break;
    if (!parseAce(r, aces, objectAce)) return ERROR_INVALID_ACL;
    ++count;
  }
  d.control |= control;
  // NO_ACCESS_CONTROL counts only without ACEs; if any follow, they form the ACL. A plain "D:"
  // falls through to an ACL with no entries, which grants nothing, while the NULL DACL set here
  // restricts nobody.
  if (nullAcl && count == 0) {
    if (dacl)
      d.setDacl(std::nullopt);
    else
      d.setSacl(std::nullopt);
    return NO_ERROR;
  }
  // AclSize is 16 bits wide. The limit covers count as well, since each ACE takes at least 8 bytes
  // and 65536 of them would be far over it.
  if (sizeof(ACL) + aces.size() > 0xFFFF) return ERROR_INVALID_ACL;
  AclBytes acl(sizeof(ACL), 0);
  auto* header = reinterpret_cast<ACL*>(acl.data());
  header->AclRevision = objectAce ? ACL_REVISION_DS : ACL_REVISION;
  header->AclSize = static_cast<WORD>(sizeof(ACL) + aces.size());
  header->AceCount = count;
  acl.insert(acl.end(), aces.begin(), aces.end());
  if (dacl)
    d.setDacl(std::move(acl));
  else
    d.setSacl(std::move(acl));
  return NO_ERROR;
}

DWORD parseDescriptorText(const std::wstring& text, Descriptor& d) {
  Reader r(text);
  bool seenOwner = false, seenGroup = false, seenDacl = false, seenSacl = false;
  // Components may come in any order, but each at most once. An empty string passes and leaves the
  // descriptor without any part.
  while (!r.atEnd()) {
    if (r.take(L"O:")) {
      if (seenOwner) return ERROR_INVALID_PARAMETER;
      seenOwner = true;
      auto sid = parseSid(r.sidWord());
      if (!sid) return ERROR_INVALID_SID;
      d.owner = *sid;
    } else if (r.take(L"G:")) {
      if (seenGroup) return ERROR_INVALID_PARAMETER;
      seenGroup = true;
      auto sid = parseSid(r.sidWord());
      if (!sid) return ERROR_INVALID_SID;
      d.group = *sid;
    } else if (r.take(L"D:")) {
      if (seenDacl) return ERROR_INVALID_PARAMETER;
      seenDacl = true;
      if (DWORD rc = parseAcl(r, d, true)) return rc;
    } else if (r.take(L"S:")) {
      if (seenSacl) return ERROR_INVALID_PARAMETER;
      seenSacl = true;
      if (DWORD rc = parseAcl(r, d, false)) return rc;
    } else {
      return ERROR_INVALID_PARAMETER;
    }
  }
  return NO_ERROR;
}

std::wstring sidText(const SidBytes& sid) {
  if (auto alias = sddlAliasOf(sid)) return *alias;
  return sidToString(sid);
}

std::wstring rightsText(DWORD mask) {
  // The mask must equal a combined name exactly. KR stands before KX with the same value, 0x20019,
  // so that mask is written as KR.
  for (const auto& n : kCombinedRights) {
    if (mask == n.value) return n.text;
  }
  std::wstring out;
  DWORD covered = 0;
  for (const auto& n : kSingleRights) {
    if (mask & n.value) {
      out += n.text;
      covered |= n.value;
    }
  }
  // Names are used only if they cover the whole mask: 0x30 gives RPWP, but 0x1200A9 contains
  // 0x100000, which has no name, and is written as 0x1200a9. A mask of 0 has no names and becomes
  // 0x0.
  if (covered == mask && mask != 0) return out;
  std::wstring hex = L"0x";
  appendHex(hex, mask, 1);
  return hex;
}

bool aceText(const ACE_HEADER* ace, std::wstring& out) {
  const wchar_t* type = nullptr;
  for (const auto& t : kAceTypes) {
    if (t.value == ace->AceType) type = t.text;
  }
  if (type == nullptr) return false;
  out += L'(';
  out += type;
  out += L';';
  for (const auto& f : kAceFlags) {
    if (ace->AceFlags & f.value) out += f.text;
  }
  out += L';';
  out += rightsText(aceMask(ace));
  out += L';';
  if (isObjectAceType(ace->AceType)) {
    DWORD objectFlags;
    // In an object ACE the flags follow the 8 bytes of header and mask, and the GUIDs start at 12.
    // Copying with memcpy avoids relying on the alignment of these bytes.
    std::memcpy(&objectFlags, reinterpret_cast<const BYTE*>(ace) + 8, 4);
    const BYTE* p = reinterpret_cast<const BYTE*>(ace) + 12;
    GUID g;
    if (objectFlags & ACE_OBJECT_TYPE_PRESENT) {
      std::memcpy(&g, p, sizeof g);
      out += guidText(g);
      p += sizeof g;
    }
    out += L';';
    if (objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT) {
      std::memcpy(&g, p, sizeof g);
      out += guidText(g);
    }
    out += L';';
  } else {
    // Both object fields stay empty but keep their separators, as in (A;;FA;;;SY).
    out += L";;";
  }
  out += sidText(sidCopy(aceSid(ace)));
  out += L')';
  return true;
}

bool aclText(const Descriptor& d, bool dacl, std::wstring& out) {
  const WORD control = d.control;
  out += dacl ? L"D:" : L"S:";
  if (control & (dacl ? SE_DACL_PROTECTED : SE_SACL_PROTECTED)) out += L'P';
  if (control & (dacl ? SE_DACL_AUTO_INHERIT_REQ : SE_SACL_AUTO_INHERIT_REQ)) out += L"AR";
  if (control & (dacl ? SE_DACL_AUTO_INHERITED : SE_SACL_AUTO_INHERITED)) out += L"AI";
  const auto& acl = dacl ? d.dacl : d.sacl;
  // An absent ACL would look the same as a NULL one here, so the caller tests daclPresent or
  // saclPresent first.
  if (!acl) {
    out += L"NO_ACCESS_CONTROL";
    return true;
  }
  const auto* header = reinterpret_cast<const ACL*>(acl->data());
  for (DWORD i = 0; i < header->AceCount; ++i) {
    // A failure can leave part of the ACL in out; the caller then drops the whole text.
    if (!aceText(aclAce(header, i), out)) return false;
  }
  return true;
}

bool fail(DWORD code) {
  SetLastError(code);
  return false;
}

} // namespace

extern "C" {

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                                 DWORD StringSDRevision,
                                                                 PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                                 PULONG SecurityDescriptorSize) {
  if (StringSecurityDescriptor == nullptr || SecurityDescriptor == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (StringSDRevision != SDDL_REVISION_1) return fail(ERROR_UNKNOWN_REVISION);
  Descriptor d;
  if (DWORD rc = parseDescriptorText(StringSecurityDescriptor, d)) return fail(rc);
  const std::vector<BYTE> bytes = buildSelfRelative(d);
  void* block = LocalAlloc(LMEM_FIXED, bytes.size());
  if (block == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
  std::memcpy(block, bytes.data(), bytes.size());
  *SecurityDescriptor = block;
  if (SecurityDescriptorSize != nullptr) *SecurityDescriptorSize = static_cast<ULONG>(bytes.size());
  return TRUE;
}

BOOL WINAPI ConvertSecurityDescriptorToStringSecurityDescriptorW(PSECURITY_DESCRIPTOR SecurityDescriptor,
                                                                 DWORD RequestedStringSDRevision,
                                                                 SECURITY_INFORMATION SecurityInformation,
                                                                 LPWSTR* StringSecurityDescriptor,
                                                                 PULONG StringSecurityDescriptorLen) {
  if (SecurityDescriptor == nullptr || StringSecurityDescriptor == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (RequestedStringSDRevision != SDDL_REVISION_1) return fail(ERROR_UNKNOWN_REVISION);
  Descriptor d;
  if (DWORD rc = parseDescriptor(SecurityDescriptor, d)) return fail(rc);
  std::wstring text;
  // A part that was asked for but is absent is left out without an error.
  if ((SecurityInformation & OWNER_SECURITY_INFORMATION) && d.owner) text += L"O:" + sidText(*d.owner);
  if ((SecurityInformation & GROUP_SECURITY_INFORMATION) && d.group) text += L"G:" + sidText(*d.group);
  if ((SecurityInformation & DACL_SECURITY_INFORMATION) && d.daclPresent() && !aclText(d, true, text)) {
    return fail(ERROR_INVALID_ACL);
  }
  if ((SecurityInformation & SACL_SECURITY_INFORMATION) && d.saclPresent() && !aclText(d, false, text)) {
    return fail(ERROR_INVALID_ACL);
  }
  auto* block = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
  if (block == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
  std::copy(text.begin(), text.end(), block);
  block[text.size()] = 0;
  *StringSecurityDescriptor = block;
  // Counted in characters including the terminator, not in bytes.
  if (StringSecurityDescriptorLen != nullptr) *StringSecurityDescriptorLen = static_cast<ULONG>(text.size() + 1);
  return TRUE;
}

} // extern "C"
