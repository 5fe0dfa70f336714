// LookupAccountNameW, LookupAccountSidW and GetComputerNameW.
#include "accounts/accountdb.h"
#include "accounts/resolve.h"
#include "core/kernel.h"
#include "core/text.h"
#include "winsim/sysinfo.h"

#include <cstring>

using namespace winsim;

extern "C" {

// Answers the account lookup and computer name calls by translating between their C buffer
// conventions and the C++ resolver. The two lookups check their pointers, confirm that the system
// name means this machine, resolve the account, and copy results out only when every buffer is
// large enough. A short or null buffer makes the call fail with the required sizes, so a caller
// can ask first and call again. AccountError is caught in each function and becomes the last
// error, so it does not cross the C boundary.
BOOL WINAPI LookupAccountNameW(LPCWSTR lpSystemName, LPCWSTR lpAccountName, PSID Sid, LPDWORD cbSid,
                               LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName, PSID_NAME_USE peUse) {
  if (lpAccountName == nullptr || cbSid == nullptr || cchReferencedDomainName == nullptr || peUse == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    if (!checkLocalSystem(lpSystemName)) return FALSE;
    auto found = resolveName(std::wstring(lpAccountName, wideLength(lpAccountName)));
    if (!found) {
      SetLastError(ERROR_NONE_MAPPED);
      return FALSE;
    }
    DWORD sidSize = static_cast<DWORD>(found->sid.size());
    // The required count includes the terminator and the count returned on success does not: for
    // BUILTIN a caller is told 8, then gets 7 back.
    DWORD domainChars = static_cast<DWORD>(found->domain.size() + 1);
    // Both buffers are checked before either is written, so a failed call leaves no partial
    // result, and one retry has both sizes.
    if (*cbSid < sidSize || *cchReferencedDomainName < domainChars || Sid == nullptr ||
        ReferencedDomainName == nullptr) {
      *cbSid = sidSize;
      *cchReferencedDomainName = domainChars;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(Sid, found->sid.data(), sidSize);
    std::memcpy(ReferencedDomainName, found->domain.c_str(), domainChars * sizeof(wchar_t));
    *cbSid = sidSize;
    *cchReferencedDomainName = domainChars - 1;
    *peUse = found->use;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  } catch (const AccountError& e) {
    SetLastError(e.code);
    return FALSE;
  }
}

BOOL WINAPI LookupAccountSidW(LPCWSTR lpSystemName, PSID Sid, LPWSTR Name, LPDWORD cchName, LPWSTR ReferencedDomainName,
                              LPDWORD cchReferencedDomainName, PSID_NAME_USE peUse) {
  if (cchName == nullptr || cchReferencedDomainName == nullptr || peUse == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // This must precede sidCopy, which takes the number of bytes to read from the SID's own count
  // byte.
  if (!sidIsValid(Sid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  try {
    if (!checkLocalSystem(lpSystemName)) return FALSE;
    auto found = resolveSid(sidCopy(Sid));
    if (!found) {
      SetLastError(ERROR_NONE_MAPPED);
      return FALSE;
    }
    DWORD nameChars = static_cast<DWORD>(found->name.size() + 1);
    DWORD domainChars = static_cast<DWORD>(found->domain.size() + 1);
    if (*cchName < nameChars || *cchReferencedDomainName < domainChars || Name == nullptr ||
        ReferencedDomainName == nullptr) {
      *cchName = nameChars;
      *cchReferencedDomainName = domainChars;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(Name, found->name.c_str(), nameChars * sizeof(wchar_t));
    std::memcpy(ReferencedDomainName, found->domain.c_str(), domainChars * sizeof(wchar_t));
    *cchName = nameChars - 1;
    *cchReferencedDomainName = domainChars - 1;
    *peUse = found->use;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  } catch (const AccountError& e) {
    SetLastError(e.code);
    return FALSE;
  }
}

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  if (nSize == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    const std::wstring& name = AccountDb::instance().computerName();
    DWORD needed = static_cast<DWORD>(name.size() + 1);
    // This call reports a short buffer as ERROR_BUFFER_OVERFLOW, unlike the lookups above, which
    // use ERROR_INSUFFICIENT_BUFFER.
    if (lpBuffer == nullptr || *nSize < needed) {
      *nSize = needed;
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return FALSE;
    }
    std::memcpy(lpBuffer, name.c_str(), needed * sizeof(wchar_t));
    *nSize = needed - 1;
    return TRUE;
  } catch (const AccountError& e) {
    SetLastError(e.code);
    return FALSE;
  }
}
}
