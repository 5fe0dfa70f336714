// aceText and aclToText.
#include "base/security/acltext.h"

#include "base/runtime/format.h"
#include "base/security/vaccount.h"

// Formats ACEs as diagnostic lines, and an ACL as their concatenation, so an empty ACL gives empty
// text. With the file mapping GENERIC_READ prints as 120089, without a mapping as 80000000.
std::wstring aceText(const VAce& ace, RightsMapping mapping) {
  VAccount account(static_cast<const SID*>(ace.sid()));
  BYTE type = ace.type();
  // Every type other than the two deny types prints as "allow".
  const wchar_t* kind = (type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE) ? L"deny" : L"allow";
  ACCESS_MASK mask = mapping != nullptr ? mapping(ace.mask()) : ace.mask();
  return format(L"%s: %s for %s ACE with access mask %X\n", account.toString().c_str(), kind,
                ace.appliesToText().c_str(), static_cast<unsigned>(mask));
}

std::wstring aclToText(const VAcl& acl, RightsMapping mapping) {
  std::wstring text;
  for (VAcl::AceIterator i = acl.begin(), end = acl.end(); i != end; ++i) text += aceText(*i, mapping);
  return text;
}
