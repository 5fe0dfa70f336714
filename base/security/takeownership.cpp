// takeOwnership.
#include "base/security/takeownership.h"

#include "base/fs/longpath.h"
#include "base/runtime/raise.h"
#include "base/security/tokens.h"
#include "base/security/vaccount.h"

// Makes the token's default owner the owner of a named object, enabling the take-ownership
// privilege beforehand if the token has it.
void takeOwnership(const std::wstring& name, SE_OBJECT_TYPE type) {
  const wchar_t* privilege = L"SeTakeOwnershipPrivilege";
  // enablePrivilege raises for a privilege not held, yet the call below can still succeed through
  // WRITE_OWNER on the object.
  if (hasPrivilege(privilege)) enablePrivilege(privilege);
  TokenAccount owner;
  owner.setTokenOwner(GetCurrentProcess());
  DWORD result = SetNamedSecurityInfoW(const_cast<wchar_t*>(name.c_str()), type, OWNER_SECURITY_INFORMATION,
                                       owner.psid(), nullptr, nullptr, nullptr);
  if (result != ERROR_SUCCESS) {
    raiseError(L"Unable to set the object (%s) owner", result, stripLongPathPrefix(name).c_str());
  }
}
