// The admin-like targets of the run-as step.
#include "dirwarden/app/adminlike.h"

namespace {

bool sameSid(const VAccount& a, const VAccount& b) {
  // An account without a SID matches nothing, not even another account without one, so two empty
  // accounts never count as equal. The test also keeps EqualSid from being called for such an
  // account.
  return a.sid() != nullptr && b.sid() != nullptr && EqualSid(a.psid(), b.psid());
}

bool isNamedAccount(const VAccount& target, const wchar_t* name) {
  VAccount account;
  account.lookup(nullptr, name, true);
  return sameSid(target, account);
}

} // namespace

bool isAdminLike(const VAccount& target) {
  return sameSid(target, administratorSid()) || sameSid(target, administratorsSid()) ||
         isNamedAccount(target, L"trvadm") || isNamedAccount(target, L"Tarvo Administrator");
}
