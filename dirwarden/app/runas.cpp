// RunTime::RunAsUser::runAs: the identities of the prepare and execute steps.
#include "dirwarden/app/runasuser.h"

#include "base/runtime/runtimeerrors.h"
#include "base/security/tokens.h"
#include "dirwarden/app/adminlike.h"

namespace RunTime {

namespace {

void readCurrentAccount(std::wstring& domain, std::wstring& name) {
  TokenAccount current;
  current.setTokenUser(GetCurrentProcess());
  domain = current.domain();
  name = current.name();
}

} // namespace

void RunAsUser::runAs(const VAccount& target) {
  if (!isProcessAdministrator()) client.runAsUserImpersonated(administratorSid().sid());
  readCurrentAccount(currentDomain, currentName);
  VAccount account(target);
  targetDomain = account.domain();
  targetName = account.name();

  try {
    prepare();
  } catch (const CancelPrepareException&) {
    // The prepare step has printed its answer already.
    return;
  }

  // isAdminLike comes first: a missing panel account fails every target it has to be compared with.
  if (!(isAdminLike(account) && isProcessAdministrator())) {
    if (impersonateTarget) {
      client.runAsUserImpersonated(account.sid());
    } else {
      client.runAsUser(account.sid());
    }
  }
  readCurrentAccount(currentDomain, currentName);
  execute();
}

} // namespace RunTime
