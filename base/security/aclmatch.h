// ACL normalisation and matching by mask: the file-rights mapping, normalizeAcl, findMatchingAces
// and its mask comparers.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "base/security/vacl.h"

// (probe mask, candidate mask) -> whether the candidate matches; null compares the stored masks.
typedef bool (*MaskComparer)(ACCESS_MASK probe, ACCESS_MASK candidate);

// Generic rights replaced by the file rights they stand for; other bits kept.
ACCESS_MASK mapGenericFileRights(ACCESS_MASK mask);
// Normalised with the file-rights mapping for SE_FILE_OBJECT, without mapping otherwise.
VAcl normalizeAcl(const VAcl& acl, SE_OBJECT_TYPE type);
VAcl normalizeAclWith(const VAcl& acl, RightsMapping mapping);
// The ACEs with the probe's type and SID (and object fields) whose mask passes the comparer;
// AceFlags play no part. The indices go to the list in ascending order.
bool findMatchingAces(const VAcl& acl, const VAce& probe, MaskComparer comparer, std::vector<DWORD>* indices = nullptr);
// Every right of the mapped probe is in the mapped candidate.
bool maskCovered(ACCESS_MASK probe, ACCESS_MASK candidate);
bool maskEqual(ACCESS_MASK probe, ACCESS_MASK candidate);
