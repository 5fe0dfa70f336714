// Helpers of the ACL tests: accounts from string SIDs, ACEs in one call, and an ACL as a list of
// short lines ("A 03 1F01FF S-1-1-0") that compare in one assertion.
#pragma once

#include <windows.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "base/runtime/format.h"
#include "base/security/vacl.h"

namespace acltest {

inline const wchar_t* const users = L"S-1-5-32-545";
inline const wchar_t* const everyone = L"S-1-1-0";
inline const wchar_t* const admins = L"S-1-5-32-544";
inline const wchar_t* const localSystem = L"S-1-5-18";
inline const wchar_t* const nobody = L"S-1-5-21-1-2-3-1001"; // a domain account no machine knows

// The text of what the action raises.
inline std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

inline bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

inline VAccount account(const wchar_t* sid) {
  VAccount result;
  result.setStringSid(sid);
  return result;
}

inline VAce allow(const wchar_t* sid, ACCESS_MASK mask, BYTE flags = 0) {
  return VAce(ACCESS_ALLOWED_ACE_TYPE, flags, mask, account(sid));
}

inline VAce deny(const wchar_t* sid, ACCESS_MASK mask, BYTE flags = 0) {
  return VAce(ACCESS_DENIED_ACE_TYPE, flags, mask, account(sid));
}

inline GUID guid(unsigned char seed) {
  GUID g = {};
  g.Data1 = seed;
  g.Data4[7] = seed;
  return g;
}

// An object ACE with ObjectType guid(seed) and InheritedObjectType guid(seed + 1), both announced.
inline VAce objectAce(BYTE type, const wchar_t* sid, ACCESS_MASK mask, BYTE flags, unsigned char seed) {
  VAce ace;
  GUID objectType = guid(seed);
  GUID inherited = guid(static_cast<unsigned char>(seed + 1));
  ace.setObjectAce(type, flags, mask, ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT, &objectType,
                   &inherited, account(sid));
  return ace;
}

inline std::wstring line(const VAce& ace) {
  static const wchar_t* const kinds[] = {L"A", L"D", L"AU", L"AL", L"?", L"OA", L"OD", L"OU", L"OL"};
  VAccount owner(static_cast<const SID*>(ace.sid()));
  return format(L"%s %02X %X %s", kinds[ace.type()], static_cast<unsigned>(ace.flags()),
                static_cast<unsigned>(ace.mask()), owner.stringSid().c_str());
}

inline std::vector<std::wstring> lines(const VAcl& acl) {
  std::vector<std::wstring> result;
  for (VAcl::AceIterator i = acl.begin(), end = acl.end(); i != end; ++i) result.push_back(line(*i));
  return result;
}

// The lines in sorted order, for what the order does not matter to.
inline std::vector<std::wstring> sortedLines(const VAcl& acl) {
  std::vector<std::wstring> result = lines(acl);
  std::sort(result.begin(), result.end());
  return result;
}

// An ACL holding the ACEs in exactly the given order (AddAce at the end, no insertion rule).
inline VAcl rawOrder(const std::vector<VAce>& aces) {
  VAcl acl;
  for (const VAce& ace : aces) {
    DWORD revision = ace.isObjectAce() ? ACL_REVISION_DS : ACL_REVISION;
    AddAce(acl.acl(), revision, MAXDWORD, const_cast<void*>(ace.data()), ace.size());
  }
  return acl;
}

} // namespace acltest
