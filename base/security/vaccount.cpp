// VAccount and the account helpers.
#include "base/security/vaccount.h"

#include <sddl.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/runtime/buffers.h"
#include "base/runtime/cancelunwind.h"
#include "base/runtime/handleholder.h"
#include "base/runtime/raise.h"
#include "base/security/accountresolverstack.h"
#include "base/security/currenttoken.h"
#include "base/security/localbuffer.h"
#include "base/security/netapibuffer.h"

namespace {

// Holds one account as a malloc'd SID and translates between SIDs, names and string forms.
// Constructors and setters copy SIDs from tokens, names, text or well-known RIDs; name() and
// domain() resolve the names on first use. Lookups in both directions ask the AccountResolverStack
// with flag 0, then the system, and with flag 1 after certain system failures, and a name the
// system resolves is added to the stack. The helpers at the end build well-known SIDs, two of
// which also supply localised domain names for the name search.
const DWORD lookupNameChars = 32;
const DWORD lookupSidBytes = 68;
const DWORD lookupDomainChars = 256;

// The SID must be valid, since its length is read from its own header. The copy is malloc'd to
// match the free in release(); withSize is for messages that have a %d for the length.
SID* copyOf(const SID* sid, const wchar_t* allocationFailure, bool withSize) {
  DWORD length = GetLengthSid(const_cast<SID*>(sid));
  SID* copy = static_cast<SID*>(std::malloc(length));
  if (copy == nullptr) {
    if (withSize) raiseError(allocationFailure, 0, static_cast<int>(length));
    raiseError(allocationFailure, 0);
  }
  if (!CopySid(length, copy, const_cast<SID*>(sid))) {
    // The error is read before free, which could overwrite it.
    DWORD error = GetLastError();
    std::free(copy);
    raiseError(L"Unable to copy sid", error);
  }
  return copy;
}

} // namespace

VAccount::VAccount() = default;

VAccount::VAccount(const SID* sid) {
  setSid(sid);
}

// Names are not copied, so the new account resolves its own on demand. The type is, and after
// setSid, as in the assignment, where setSid resets it.
VAccount::VAccount(const VAccount& other) {
  setSid(other.m_sid);
  m_type = other.m_type;
}

VAccount& VAccount::operator=(const VAccount& other) {
  // Without this test setSid would free the SID it is about to copy.
  if (this != &other) {
    setSid(other.m_sid);
    m_type = other.m_type;
    // setSid leaves the cached names alone; kept, they would make name() and domain() answer for
    // the previous SID.
    m_name.clear();
    m_domain.clear();
  }
  return *this;
}

VAccount::VAccount(const wchar_t* domain, const wchar_t* name) {
  lookup(domain, name, true);
}

// Takes the account domain's SID from the server, or from the local computer for null, and appends
// the RID as one more sub-authority. No name lookup is involved, so a renamed account is still
// found.
VAccount::VAccount(const wchar_t* server, DWORD rid) {
  NetApiBuffer buffer;
  NET_API_STATUS status = NetUserModalsGet(server, 2, buffer.receive());
  if (status != NERR_Success) {
    raiseError(L"Unable to get the domain (%s) SID", status, server != nullptr ? server : L"local computer");
  }
  PSID domainSid = reinterpret_cast<USER_MODALS_INFO_2*>(buffer.data())->usrmod2_domain_id;
  UCHAR count = *GetSidSubAuthorityCount(domainSid);
  // Sized for the longer SID from the start: a domain SID with 4 sub-authorities needs room for 5,
  // that is 28 bytes. CopySid brings the old count of 4 along, so the count is raised to 5 before
  // the RID goes into index 4.
  DWORD length = GetSidLengthRequired(static_cast<UCHAR>(count + 1));
  SID* sid = static_cast<SID*>(std::malloc(length));
  if (sid == nullptr) raiseError(L"Unable to allocate (%d) bytes", 0, static_cast<int>(length));
  if (!CopySid(length, sid, domainSid)) {
    DWORD error = GetLastError();
    std::free(sid);
    raiseError(L"Unable to copy domain sid", error);
  }
  *GetSidSubAuthorityCount(sid) = static_cast<UCHAR>(count + 1);
  *GetSidSubAuthority(sid, count) = rid;
  m_sid = sid;
  m_type = SidTypeUnknown;
}

// The variable arguments are read as DWORD, so callers must pass exactly that type, and count may
// be at most 8, the limit of AllocateAndInitializeSid. The SID starts with zero sub-authorities
// that the loop then fills.
VAccount::VAccount(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, ...) {
  PSID sid = nullptr;
  if (!AllocateAndInitializeSid(authority, count, 0, 0, 0, 0, 0, 0, 0, 0, &sid)) {
    raiseError(L"Unable to allocate and initialize sid", GetLastError());
  }
  // setSid can raise, and the system's block must go back through FreeSid, not free.
  struct Freed {
    PSID sid;
    ~Freed() { FreeSid(sid); }
  } holder{sid};
  va_list args;
  va_start(args, count);
  for (BYTE i = 0; i < count; ++i) *GetSidSubAuthority(sid, i) = va_arg(args, DWORD);
  va_end(args);
  setSid(static_cast<SID*>(sid));
}

VAccount::~VAccount() {
  release();
}

void VAccount::release() {
  std::free(m_sid);
  m_sid = nullptr;
  m_type = SidTypeUnknown;
}

// Null leaves the account empty. The old SID is released first, so the argument must not point at
// this account's own SID, and after a raise the account holds none.
void VAccount::setSid(const SID* sid) {
  if (m_sid != nullptr) release();
  if (sid == nullptr) return;
  // Checked before copyOf, because GetLengthSid has no defined result for an invalid SID.
  if (!IsValidSid(const_cast<SID*>(sid))) raiseError(L"Invalid sid", GetLastError());
  m_sid = copyOf(sid, L"Unable to allocate (%d) bytes", true);
}

// Only TokenUser and TokenOwner fit: any kind other than TokenUser is read as a TOKEN_OWNER.
void VAccount::setFromToken(HANDLE process, TOKEN_INFORMATION_CLASS kind) {
  HandleHolder token(openCurrentToken(process, TOKEN_READ));
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), kind, nullptr, 0, &size) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    raiseError(L"Unable to get token information", GetLastError());
  }
  MallocBuffer buffer(size);
  if (!GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) {
    raiseError(L"Unable to get token information", GetLastError());
  }
  // The SID lies inside buffer, so setSid has to copy it before the buffer is released.
  PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                               : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
  setSid(static_cast<SID*>(sid));
}

void VAccount::setTokenUser(HANDLE process) {
  setFromToken(process, TokenUser);
}

void VAccount::setTokenOwner(HANDLE process) {
  setFromToken(process, TokenOwner);
}

// One lookup fills both texts, so a later domain() normally costs nothing. Empty means not yet
// resolved, so an account whose domain is empty, such as Everyone, is looked up at every domain()
// call.
std::wstring VAccount::name() {
  if (m_name.empty()) lookupName(nullptr);
  return m_name;
}

std::wstring VAccount::domain() {
  if (m_domain.empty()) lookupName(nullptr);
  return m_domain;
}

// Goes from the resolver stack to the system and back to the stack. Only the system calls set
// m_type; a stack hit leaves it as it was.
void VAccount::lookupName(const wchar_t* system) {
  AccountResolverStack& resolvers = AccountResolverStack::instance();
  std::wstring domain, name;
  if (resolvers.lookupName(m_sid, 0, domain, name)) {
    m_domain = domain;
    m_name = name;
    return;
  }
  wchar_t nameBuffer[lookupNameChars];
  wchar_t domainBuffer[lookupNameChars];
  DWORD nameSize = lookupNameChars;
  DWORD domainSize = lookupNameChars;
  if (LookupAccountSidW(system, m_sid, nameBuffer, &nameSize, domainBuffer, &domainSize, &m_type)) {
    m_name = nameBuffer;
    m_domain = domainBuffer;
    return;
  }
  if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    // The reported sizes count the terminators; a report without one would leave no room.
    std::wstring grownName(nameSize > 0 ? nameSize - 1 : 0, L'\0');
    std::wstring grownDomain(domainSize > 0 ? domainSize - 1 : 0, L'\0');
    // A reported size of 40 gives a string of 39 characters, and 40 is passed again: the
    // terminator falls on the string's own closing null.
    nameSize = static_cast<DWORD>(grownName.size() + 1);
    domainSize = static_cast<DWORD>(grownDomain.size() + 1);
    if (LookupAccountSidW(system, m_sid, grownName.data(), &nameSize, grownDomain.data(), &domainSize, &m_type)) {
      m_name = grownName;
      m_domain = grownDomain;
      return;
    }
  }
  if (resolvers.lookupName(m_sid, 1, domain, name)) {
    m_domain = domain;
    m_name = name;
    return;
  }
  raiseError(L"Unable to lookup name for SID", ERROR_NONE_MAPPED);
}

// A hit without a SID counts as a miss. set() copies the SID, and the one handed out is not freed
// here.
bool VAccount::lookupSidCached(const std::wstring& domain, const std::wstring& name, int flag) {
  SID* sid = nullptr;
  if (!AccountResolverStack::instance().lookupSid(domain, name, flag, &sid) || sid == nullptr) return false;
  set(domain, name, sid);
  return true;
}

// Tries the name in the given domain (or the local one if none is given), then in the BUILTIN and
// NT AUTHORITY domains, so a given domain is a preference and not a restriction. The stack is
// asked for all three before the system is asked for the first.
bool VAccount::lookup(const wchar_t* domain, const wchar_t* name, bool throwOnFailure) {
  release();
  std::wstring account = name != nullptr ? name : L"";
  // Every candidate is known before the search starts, so a domain that cannot be named fails first.
  const std::wstring candidates[3] = {domain != nullptr && *domain != 0 ? std::wstring(domain) : localDomainName(),
                                      builtinDomainName(), ntAuthorityDomainName()};
  for (const auto& candidate : candidates) {
    if (lookupSidCached(candidate, account, 0)) return true;
  }
  MallocBuffer sidBuffer(lookupSidBytes);
  WideMallocBuffer domainBuffer(lookupDomainChars);
  for (const auto& candidate : candidates) {
    std::wstring qualified = joinQualifiedName(candidate, account);
    // The sizes are both input and output, so they are set anew from the buffers for each
    // candidate.
    DWORD sidSize = static_cast<DWORD>(sidBuffer.size());
    DWORD domainSize = static_cast<DWORD>(domainBuffer.count());
    BOOL found = LookupAccountNameW(nullptr, qualified.c_str(), sidBuffer.data(), &sidSize, domainBuffer.data(),
                                    &domainSize, &m_type);
    if (!found) {
      // Any other error, above all an unknown name, just moves on to the next candidate.
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) continue;
      // Only the buffer that was too small grows: a domain of 300 characters enlarges domainBuffer
      // and leaves the 68 SID bytes alone. Both sizes are then reloaded, as the failed call has
      // overwritten them.
      if (sidSize > sidBuffer.size()) sidBuffer.allocate(sidSize);
      if (domainSize > domainBuffer.count()) domainBuffer.allocate(domainSize);
      sidSize = static_cast<DWORD>(sidBuffer.size());
      domainSize = static_cast<DWORD>(domainBuffer.count());
      found = LookupAccountNameW(nullptr, qualified.c_str(), sidBuffer.data(), &sidSize, domainBuffer.data(),
                                 &domainSize, &m_type);
      if (!found) {
        DWORD error = GetLastError();
        m_type = SidTypeUnknown;
        if (lookupSidCached(candidate, account, 1)) return true;
        // Failing with large enough buffers ends the search and raises even when throwOnFailure is
        // false, which covers only the case where no candidate matched.
        raiseError(L"Unable to lookup SID for name %s", error, account.c_str());
      }
    }
    const SID* sid = reinterpret_cast<const SID*>(sidBuffer.data());
    // The domain the system reports is stored, and it may differ from the candidate that was asked
    // for.
    std::wstring referenced = domainBuffer.data();
    set(referenced, account, sid);
    AccountResolverStack::instance().add(sid, referenced, account);
    return true;
  }
  // The failed calls were given m_type to write to, so it is put back to match the empty SID.
  m_type = SidTypeUnknown;
  if (throwOnFailure) raiseError(L"Unable to lookup SID for name %s", ERROR_NONE_MAPPED, account.c_str());
  return false;
}

void VAccount::set(const std::wstring& domain, const std::wstring& name, const SID* sid) {
  // Copying before the free keeps the account intact if the copy raises, and lets sid be the
  // account's own.
  SID* copy = copyOf(sid, L"Unable to allocate memory for SID", false);
  std::free(m_sid);
  m_sid = copy;
  m_domain = domain;
  m_name = name;
}

std::wstring VAccount::toString() {
  if (isSidMapped(*this)) {
    // A SID the system could not look up for another reason than "none mapped" reads as its
    // string form rather than failing whatever lists it.
    try {
      std::wstring domainText = domain();
      return domainText + L"\\" + name();
    } catch (const ThreadCancelation::ThreadUnwind&) {
      // Thread cancellation travels as an exception; the catch-all below would swallow it and the
      // thread would carry on.
      throw;
    } catch (...) {
      return stringSid();
    }
  }
  return stringSid();
}

std::wstring VAccount::stringSid() const {
  LocalBuffer text;
  if (!ConvertSidToStringSidW(m_sid, text.receive<wchar_t>())) {
    raiseError(L"Unable to convert a SID to it's string form", GetLastError());
  }
  // The return value is built before text releases the system's block.
  return static_cast<const wchar_t*>(text.data());
}

void VAccount::setStringSid(const wchar_t* text) {
  LocalBuffer sid;
  if (!ConvertStringSidToSidW(text, sid.receive<void>()))
    raiseError(L"Unable to convert a string to SID", GetLastError());
  // The system's block needs LocalFree while m_sid is released with free, so the SID is copied
  // rather than adopted.
  setSid(static_cast<const SID*>(sid.data()));
}

// Accepts "BUILTIN\Users", a bare "Users" or a SID string such as "S-1-5-18", which has no
// backslash and so arrives whole as the name.
VAccount VAccount::fromQualifiedName(const wchar_t* text) {
  std::wstring qualified = text != nullptr ? text : L"";
  return fromName(domainPart(qualified), namePart(qualified));
}

// Reads the text as an account name first and as a SID string only if that fails; the domain plays
// no part in the second attempt.
VAccount VAccount::fromName(const std::wstring& domain, const std::wstring& name) {
  VAccount found;
  try {
    found.lookup(domain.empty() ? nullptr : domain.c_str(), name.c_str(), true);
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
    // Kept so that, if the text is no SID either, the caller sees the name lookup's error and not
    // the SID parser's.
    std::exception_ptr lookupFailure = std::current_exception();
    try {
      found.setStringSid(name.c_str());
    } catch (const ThreadCancelation::ThreadUnwind&) {
      throw;
    } catch (...) {
      std::rethrow_exception(lookupFailure);
    }
  }
  return found;
}

// Splits at the first backslash, as namePart does, so "A\B\C" gives "A" and "B\C".
std::wstring domainPart(const std::wstring& text) {
  std::size_t slash = text.find(L'\\');
  return slash == std::wstring::npos ? std::wstring() : text.substr(0, slash);
}

std::wstring namePart(const std::wstring& text) {
  std::size_t slash = text.find(L'\\');
  return slash == std::wstring::npos ? text : text.substr(slash + 1);
}

std::wstring joinQualifiedName(const std::wstring& domain, const std::wstring& name) {
  return domain.empty() ? name : domain + L"\\" + name;
}

// Only ERROR_NONE_MAPPED means unmapped. A name too long for 32 characters or a domain that cannot
// be reached still counts as mapped, so a passing failure does not make a SID look orphaned.
bool isSidMapped(const VAccount& account) {
  wchar_t name[lookupNameChars];
  wchar_t domain[lookupNameChars];
  DWORD nameSize = lookupNameChars;
  DWORD domainSize = lookupNameChars;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, account.psid(), name, &nameSize, domain, &domainSize, &use)) return true;
  return GetLastError() != ERROR_NONE_MAPPED;
}

std::wstring localDomainName() {
  return AccountResolverStack::instance().domainName();
}

// Asked from the system by SID because the name is localised. This goes through lookupName and not
// lookup, so lookup can call it without recursion.
std::wstring builtinDomainName() {
  return administratorsSid().domain();
}

std::wstring ntAuthorityDomainName() {
  return systemSid().domain();
}

namespace {

// Not const, because AllocateAndInitializeSid takes a non-const pointer.
SID_IDENTIFIER_AUTHORITY nullAuthority = SECURITY_NULL_SID_AUTHORITY;
SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
SID_IDENTIFIER_AUTHORITY localAuthority = SECURITY_LOCAL_SID_AUTHORITY;
SID_IDENTIFIER_AUTHORITY creatorAuthority = SECURITY_CREATOR_SID_AUTHORITY;
SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;

// One sub-authority under S-1-5, so nt(18) is S-1-5-18.
VAccount nt(DWORD rid) {
  return VAccount(&ntAuthority, 1, rid);
}
// Two sub-authorities, the BUILTIN domain 32 and the RID: builtin(544) is S-1-5-32-544.
VAccount builtin(DWORD rid) {
  return VAccount(&ntAuthority, 2, DWORD(SECURITY_BUILTIN_DOMAIN_RID), rid);
}

} // namespace

// S-1-0-0. The DWORD cast matters here and below, since a bare 0 would be passed as an int and
// read back as another type.
VAccount nullSid() {
  return VAccount(&nullAuthority, 1, DWORD(0));
}
VAccount everyoneSid() {
  return VAccount(&worldAuthority, 1, DWORD(0));
}
VAccount localSid() {
  return VAccount(&localAuthority, 1, DWORD(0));
}
// S-1-3-0, a placeholder that Windows replaces with the new object's owner when an ACE is
// inherited.
VAccount creatorOwnerSid() {
  return VAccount(&creatorAuthority, 1, DWORD(0));
}
VAccount creatorGroupSid() {
  return VAccount(&creatorAuthority, 1, DWORD(1));
}
VAccount creatorOwnerServerSid() {
  return VAccount(&creatorAuthority, 1, DWORD(2));
}
VAccount creatorGroupServerSid() {
  return VAccount(&creatorAuthority, 1, DWORD(3));
}
VAccount dialupSid() {
  return nt(1);
}
VAccount networkSid() {
  return nt(2);
}
VAccount batchSid() {
  return nt(3);
}
VAccount interactiveSid() {
  return nt(4);
}
VAccount serviceSid() {
  return nt(6);
}
VAccount anonymousLogonSid() {
  return nt(7);
}
VAccount proxySid() {
  return nt(8);
}
VAccount serverLogonSid() {
  return nt(9);
}
VAccount selfSid() {
  return nt(10);
}
VAccount authenticatedUserSid() {
  return nt(11);
}
VAccount restrictedCodeSid() {
  return nt(12);
}
VAccount terminalServerSid() {
  return nt(13);
}
VAccount thisOrganizationSid() {
  return nt(15);
}
VAccount systemSid() {
  return nt(18);
}
VAccount localServiceSid() {
  return nt(19);
}
VAccount networkServiceSid() {
  return nt(20);
}
// The group, S-1-5-32-544, the same on every machine; administratorSid is the single user account.
VAccount administratorsSid() {
  return builtin(544);
}
VAccount usersSid() {
  return builtin(545);
}
VAccount guestsSid() {
  return builtin(546);
}
VAccount powerUsersSid() {
  return builtin(547);
}
VAccount accountOpsSid() {
  return builtin(548);
}
VAccount systemOpsSid() {
  return builtin(549);
}
VAccount printOpsSid() {
  return builtin(550);
}
VAccount backupOpsSid() {
  return builtin(551);
}
VAccount replicatorSid() {
  return builtin(552);
}
VAccount rasServersSid() {
  return builtin(553);
}
VAccount preW2kCompAccessSid() {
  return builtin(554);
}
VAccount remoteDesktopUsersSid() {
  return builtin(555);
}
// The null server means the local computer, whose own SID gets RID 500 appended. Unlike the fixed
// SIDs above, this queries the system on each call and raises if that fails.
VAccount administratorSid() {
  return VAccount(static_cast<const wchar_t*>(nullptr), DWORD(DOMAIN_USER_RID_ADMIN));
}
VAccount guestSid() {
  return VAccount(static_cast<const wchar_t*>(nullptr), DWORD(DOMAIN_USER_RID_GUEST));
}
