// removeAcesOfSid, removeUnmappedAces, everyoneFullAccessAcl.
#include "base/security/aclutils.h"

#include "base/security/vaccount.h"

// Filters ACLs by SID and builds a full-access one. The removals work on a copy, so the caller's
// ACL stays unchanged.
VAcl removeAcesOfSid(const VAcl& acl, const void* sid, bool denyOnly) {
  VAcl work(acl);
  int i = work.findAceBySid(sid, 0);
  while (i >= 0) {
    BYTE type = static_cast<const ACE_HEADER*>(work.getAce(static_cast<DWORD>(i)).data())->AceType;
    if (denyOnly && type != ACCESS_DENIED_ACE_TYPE && type != ACCESS_DENIED_OBJECT_ACE_TYPE) {
      // A kept ACE is stepped over, or the search would find it again forever.
      i = work.findAceBySid(sid, i + 1);
    } else {
      work.deleteAce(static_cast<DWORD>(i));
      // The deletion moved the next ACE to index i, so the search resumes there.
      i = work.findAceBySid(sid, i);
    }
  }
  return VAcl(work);
}

VAcl removeUnmappedAces(const VAcl& acl) {
  VAcl work(acl);
  // The index advances only past kept ACEs, for the same reason.
  for (DWORD i = 0; i < work.aceCount();) {
    VAccount account(static_cast<const SID*>(work.getAce(i).sid()));
    if (isSidMapped(account)) {
      ++i;
    } else {
      work.deleteAce(i);
    }
  }
  return VAcl(work);
}

VAcl everyoneFullAccessAcl() {
  VAce everyone(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL, everyoneSid());
  return VAcl() + everyone;
}
