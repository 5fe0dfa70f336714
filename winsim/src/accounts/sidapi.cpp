// The SID functions of the security API and their string forms.
#include "accounts/accountdb.h"
#include "accounts/sddlalias.h"
#include "accounts/sid.h"
#include "core/kernel.h"
#include "core/text.h"

#include <cstdlib>
#include <cstring>

using namespace winsim;

namespace {

// Implements the Win32 SID functions on top of the byte-vector helpers. Raw caller memory is
// checked with sidIsValid, turned into SidBytes where a SID has to be built, formatted or matched,
// and copied back to a caller's buffer or a new block. CreateWellKnownSid and IsWellKnownSid read
// the same table through findDefinition. Memory from AllocateAndInitializeSid comes from malloc
// and goes back through FreeSid, while the two string conversions return LocalAlloc blocks that
// the caller releases with LocalFree.
ULONGLONG authorityValue(const SID_IDENTIFIER_AUTHORITY* authority) {
  ULONGLONG value = 0;
  // The authority's six bytes are stored most significant first: {0,0,0,0,0,5} folds to 5 and
  // {0,0,0,0,1,0} to 256.
  for (int i = 0; i < 6; ++i) value = (value << 8) | authority->Value[i];
  return value;
}

struct WellKnownSidDefinition {
  WELL_KNOWN_SID_TYPE type;
  // Left 0 in the domain-relative rows, where it is not read: the authority then comes with the
  // caller's domain SID.
  ULONGLONG authority;
  std::vector<DWORD> subs;
  bool domainRelative; // subs holds the one RID appended to the given domain SID
};

const std::vector<WellKnownSidDefinition>& wellKnownSidDefinitions() {
  // Built on the first call and kept until exit, so the pointers findDefinition returns stay
  // valid.
  static const std::vector<WellKnownSidDefinition> table = {
      {WinNullSid, 0, {0}, false},
      {WinWorldSid, 1, {0}, false},
      {WinLocalSid, 2, {0}, false},
      {WinCreatorOwnerSid, 3, {0}, false},
      {WinCreatorGroupSid, 3, {1}, false},
      {WinCreatorOwnerServerSid, 3, {2}, false},
      {WinCreatorGroupServerSid, 3, {3}, false},
      {WinNtAuthoritySid, 5, {}, false},
      {WinDialupSid, 5, {1}, false},
      {WinNetworkSid, 5, {2}, false},
      {WinBatchSid, 5, {3}, false},
      {WinInteractiveSid, 5, {4}, false},
      {WinServiceSid, 5, {6}, false},
      {WinAnonymousSid, 5, {7}, false},
      {WinProxySid, 5, {8}, false},
      {WinEnterpriseControllersSid, 5, {9}, false},
      {WinSelfSid, 5, {10}, false},
      {WinAuthenticatedUserSid, 5, {11}, false},
      {WinRestrictedCodeSid, 5, {12}, false},
      {WinTerminalServerSid, 5, {13}, false},
      {WinRemoteLogonIdSid, 5, {14}, false},
      {WinLocalSystemSid, 5, {18}, false},
      {WinLocalServiceSid, 5, {19}, false},
      {WinNetworkServiceSid, 5, {20}, false},
      {WinBuiltinDomainSid, 5, {32}, false},
      {WinBuiltinAdministratorsSid, 5, {32, 544}, false},
      {WinBuiltinUsersSid, 5, {32, 545}, false},
      {WinBuiltinGuestsSid, 5, {32, 546}, false},
      {WinBuiltinPowerUsersSid, 5, {32, 547}, false},
      {WinBuiltinAccountOperatorsSid, 5, {32, 548}, false},
      {WinBuiltinSystemOperatorsSid, 5, {32, 549}, false},
      {WinBuiltinPrintOperatorsSid, 5, {32, 550}, false},
      {WinBuiltinBackupOperatorsSid, 5, {32, 551}, false},
      {WinBuiltinReplicatorSid, 5, {32, 552}, false},
      {WinBuiltinPreWindows2000CompatibleAccessSid, 5, {32, 554}, false},
      {WinBuiltinRemoteDesktopUsersSid, 5, {32, 555}, false},
      {WinBuiltinNetworkConfigurationOperatorsSid, 5, {32, 556}, false},
      {WinAccountAdministratorSid, 0, {DOMAIN_USER_RID_ADMIN}, true},
      {WinAccountGuestSid, 0, {DOMAIN_USER_RID_GUEST}, true},
      {WinAccountKrbtgtSid, 0, {502}, true},
      {WinAccountDomainAdminsSid, 0, {DOMAIN_GROUP_RID_ADMINS}, true},
      {WinAccountDomainUsersSid, 0, {DOMAIN_GROUP_RID_USERS}, true},
      {WinAccountDomainGuestsSid, 0, {DOMAIN_GROUP_RID_GUESTS}, true},
  };
  return table;
}

// Returns null for a type that has no row; both callers treat that as an unsupported type.
const WellKnownSidDefinition* findDefinition(WELL_KNOWN_SID_TYPE type) {
  for (const auto& d : wellKnownSidDefinitions()) {
    if (d.type == type) return &d;
  }
  return nullptr;
}

} // namespace

extern "C" {

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount, DWORD s0,
                                     DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* pSid) {
  // The limit is the eight DWORD parameters, not the 15 sub-authorities a SID can hold; a larger
  // count would read past the end of values below.
  if (pIdentifierAuthority == nullptr || pSid == nullptr || nSubAuthorityCount > 8) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  const DWORD values[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  // Only the first nSubAuthorityCount values are used. Authority 5 with count 2 and values 32, 544
  // gives S-1-5-32-544, which is 8 + 2 * 4 = 16 bytes.
  SidBytes sid = makeSid(authorityValue(pIdentifierAuthority), std::vector<DWORD>(values, values + nSubAuthorityCount));
  void* block = std::malloc(sid.size());
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::memcpy(block, sid.data(), sid.size());
  *pSid = block;
  return TRUE;
}

// Takes only blocks from AllocateAndInitializeSid, since it must match that function's malloc. A
// null pointer does nothing, and null is the success result.
PVOID WINAPI FreeSid(PSID pSid) {
  std::free(pSid);
  return nullptr;
}

// Writes just the 8-byte header. The sub-authorities keep whatever the buffer held until the
// caller fills them through GetSidSubAuthority, so the buffer needs room for all of them.
BOOL WINAPI InitializeSid(PSID Sid, PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount) {
  if (Sid == nullptr || pIdentifierAuthority == nullptr || nSubAuthorityCount > SID_MAX_SUB_AUTHORITIES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SID* s = static_cast<SID*>(Sid);
  s->Revision = SID_REVISION;
  s->SubAuthorityCount = nSubAuthorityCount;
  s->IdentifierAuthority = *pIdentifierAuthority;
  return TRUE;
}

BOOL WINAPI IsValidSid(PSID pSid) {
  return sidIsValid(pSid) ? TRUE : FALSE;
}

DWORD WINAPI GetLengthSid(PSID pSid) {
  return sidLength(pSid);
}

DWORD WINAPI GetSidLengthRequired(UCHAR nSubAuthorityCount) {
  // Revision, count and six authority bytes make 8, then four bytes follow per sub-authority: a
  // count of 5 needs 28.
  return 8 + 4u * nSubAuthorityCount;
}

BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid) {
  // The source is checked before its length is taken, because the length depends on the count
  // stored inside it.
  if (!sidIsValid(pSourceSid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  DWORD length = sidLength(pSourceSid);
  if (nDestinationSidLength < length || pDestinationSid == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // memmove allows the two buffers to overlap. Bytes of the destination beyond the SID's own
  // length are left as they were.
  std::memmove(pDestinationSid, pSourceSid, length);
  return TRUE;
}

BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
  if (!sidIsValid(pSid1) || !sidIsValid(pSid2)) return FALSE;
  DWORD length = sidLength(pSid1);
  if (length != sidLength(pSid2)) {
    SetLastError(ERROR_SUCCESS);
    return FALSE;
  }
  // A completed comparison resets the last error whether or not the SIDs match, as the branch for
  // different lengths does.
  SetLastError(ERROR_SUCCESS);
  return std::memcmp(pSid1, pSid2, length) == 0 ? TRUE : FALSE;
}

BOOL WINAPI EqualPrefixSid(PSID pSid1, PSID pSid2) {
  if (!sidIsValid(pSid1) || !sidIsValid(pSid2)) return FALSE;
  const BYTE* a = static_cast<const BYTE*>(pSid1);
  const BYTE* b = static_cast<const BYTE*>(pSid2);
  // Byte 1 is the sub-authority count; SIDs of different depth never share a prefix here.
  if (a[1] != b[1]) return FALSE;
  // Leaves the last sub-authority out: S-1-5-32-544 and S-1-5-32-545 have count 2, so 12 bytes are
  // compared and they match. Count 0 needs its own case because a[1] - 1u would wrap and the
  // length would come out as 4, less than the header.
  DWORD prefix = a[1] == 0 ? 8 : 8 + 4u * (a[1] - 1u);
  return std::memcmp(a, b, prefix) == 0 ? TRUE : FALSE;
}

PDWORD WINAPI GetSidSubAuthority(PSID pSid, DWORD nSubAuthority) {
  // Points into the SID itself, so the caller can write through it. The index is not checked and
  // must stay below the sub-authority count.
  return &static_cast<SID*>(pSid)->SubAuthority[0] + nSubAuthority;
}

PUCHAR WINAPI GetSidSubAuthorityCount(PSID pSid) {
  return &static_cast<SID*>(pSid)->SubAuthorityCount;
}

PSID_IDENTIFIER_AUTHORITY WINAPI GetSidIdentifierAuthority(PSID pSid) {
  return &static_cast<SID*>(pSid)->IdentifierAuthority;
}

BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID DomainSid, PSID pSid, DWORD* cbSid) {
  const WellKnownSidDefinition* d = findDefinition(WellKnownSidType);
  if (d == nullptr || cbSid == nullptr || (d->domainRelative && !sidIsValid(DomainSid))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A domain-relative type adds its RID to the caller's domain: WinAccountKrbtgtSid with
  // S-1-5-21-1-2-3 gives S-1-5-21-1-2-3-502. Other types ignore DomainSid.
  SidBytes sid = d->domainRelative ? appendRid(sidCopy(DomainSid), d->subs[0]) : makeSid(d->authority, d->subs);
  // The needed size is reported before failing, so a caller can ask with a null buffer, allocate,
  // and call again.
  if (*cbSid < sid.size() || pSid == nullptr) {
    *cbSid = static_cast<DWORD>(sid.size());
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(pSid, sid.data(), sid.size());
  *cbSid = static_cast<DWORD>(sid.size());
  return TRUE;
}

BOOL WINAPI IsWellKnownSid(PSID pSid, WELL_KNOWN_SID_TYPE WellKnownSidType) {
  const WellKnownSidDefinition* d = findDefinition(WellKnownSidType);
  if (d == nullptr || !sidIsValid(pSid)) return FALSE;
  SidBytes sid = sidCopy(pSid);
  // No domain SID is passed in, so the last RID and authority 5 decide. The count is tested first
  // because S-1-5 alone has no last RID to read.
  if (d->domainRelative) return sidSubCount(sid) > 0 && sidLastRid(sid) == d->subs[0] && sidAuthority(sid) == 5;
  return sid == makeSid(d->authority, d->subs) ? TRUE : FALSE;
}

BOOL WINAPI ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid) {
  if (StringSid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!sidIsValid(Sid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  std::wstring text = sidToString(sidCopy(Sid));
  // One extra character holds the terminator, which the copy below takes from c_str().
  auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(wchar_t)));
  if (out == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  *StringSid = out;
  return TRUE;
}

BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid) {
  if (StringSid == nullptr || Sid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::wstring text(StringSid, wideLength(StringSid));
  std::optional<SidBytes> sid;
  try {
    // Two characters can only be an SDDL alias such as BA, since the S-1- start of a full SID is
    // already longer.
    sid = text.size() == 2 ? sidFromSddlAlias(text) : sidFromString(text);
  } catch (const AccountError& e) {
    SetLastError(e.code);
    return FALSE;
  }
  if (!sid) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  void* out = LocalAlloc(LMEM_FIXED, sid->size());
  if (out == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::memcpy(out, sid->data(), sid->size());
  *Sid = out;
  return TRUE;
}
}
