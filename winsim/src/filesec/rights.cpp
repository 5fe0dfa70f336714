// Access checks on files and folders: the object's descriptor first; the parent folder's rights
// and the backup privileges only when the object's own DACL does not grant everything asked.
#include "filesec/rights.h"

#include "filesec/descriptor.h"
#include "files/security_hooks.h"
#include "security/accesscheck.h"

#include <sys/stat.h>

#include <optional>

namespace winsim::filesec {

namespace {

// What the backup and restore privileges grant to an open with backup intent.
constexpr DWORD kBackupRights = READ_CONTROL | ACCESS_SYSTEM_SECURITY | FILE_GENERIC_READ | FILE_TRAVERSE;
// Added to what the DACL grants, never used to take anything away.
constexpr DWORD kRestoreRights = WRITE_DAC | WRITE_OWNER | ACCESS_SYSTEM_SECURITY | FILE_GENERIC_WRITE | FILE_ADD_FILE |
                                 FILE_ADD_SUBDIRECTORY | DELETE;

// MAXIMUM_ALLOWED is removed as well, since it is a request and not a right: asked for alone, it
// maps to 0.
DWORD mapped(DWORD desired) {
  const GENERIC_MAPPING& m = security::fileGenericMapping();
  DWORD result = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (desired & GENERIC_READ) result |= m.GenericRead;
  if (desired & GENERIC_WRITE) result |= m.GenericWrite;
  if (desired & GENERIC_EXECUTE) result |= m.GenericExecute;
  if (desired & GENERIC_ALL) result |= m.GenericAll;
  return result;
}

// Everything the DACL gives the token. A failed check counts as no rights, so checkEntry can go on
// adding rights from other sources.
DWORD maximumOf(const Bytes& descriptor, const TokenData& token) {
  DWORD granted = 0;
  if (security::accessCheck(descriptor.data(), token, MAXIMUM_ALLOWED, security::fileGenericMapping(), granted) !=
      NO_ERROR) {
    return 0;
  }
  return granted;
}

} // namespace

namespace {

// The token of the file call the thread is in (beginAccessChecks), read at its first check.
thread_local int callDepth = 0;
// Empty until the first check of a call, so a call that checks nothing takes no snapshot.
thread_local std::optional<TokenData> callToken;

} // namespace

bool inFileCall() {
  return callDepth > 0;
}

// Inside a file call the first snapshot serves to the end, so a change of the thread's token in
// between does not split one call over two identities. Outside, each call takes a fresh one.
TokenData currentToken() {
  if (callDepth == 0) return effectiveToken()->snapshot();
  if (!callToken) callToken = effectiveToken()->snapshot();
  return *callToken;
}

// A name that has no LUID counts as a privilege not held.
bool privilegeEnabled(const TokenData& token, const wchar_t* name) {
  LUID luid{};
  return privilegeLuid(name, luid) && token.holdsPrivilege(luid, true);
}

// A group marked for deny only does not qualify, even if it has SE_GROUP_OWNER.
bool mayAssignOwner(const TokenData& token, const SidBytes& owner) {
  if (owner == token.user) return true;
  for (const TokenGroup& g : token.groups) {
    if (g.sid == owner && (g.attributes & SE_GROUP_OWNER) != 0 && (g.attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0) {
      return true;
    }
  }
  return privilegeEnabled(token, SE_RESTORE_NAME);
}

DWORD descriptorBytes(const std::string& host, bool directory, Bytes& out) {
  bool stored = false;
  return descriptorOf(host, directory, out, stored);
}

// False also when stat fails, for example on a missing path or a dangling link.
bool hostIsDirectory(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sources are tried from cheap to costly: the entry's own DACL, then privileges, then the parent's
// descriptor. granted stays 0 on every failure.
DWORD checkEntry(const std::string& host, bool directory, DWORD desired, const TokenData& token, DWORD& granted,
                 bool parentRights, bool backupIntent) {
  granted = 0;
  Bytes descriptor;
  if (DWORD rc = descriptorBytes(host, directory, descriptor); rc != NO_ERROR) return rc;
  const bool maximum = (desired & MAXIMUM_ALLOWED) != 0;
  DWORD fromDacl = 0;
  const DWORD rc = security::accessCheck(descriptor.data(), token, desired, security::fileGenericMapping(), fromDacl);
  // The common case ends here without a look at privileges or the parent. A maximum request goes
  // on, because those may add to the result.
  if (rc == NO_ERROR && !maximum) {
    granted = fromDacl;
    return NO_ERROR;
  }
  // Only a plain denial can be made good by other sources; any other error is final.
  if (rc != NO_ERROR && rc != ERROR_ACCESS_DENIED) return rc;

  const DWORD wanted = mapped(desired);
  // The denied check does not say which rights were missing, so the DACL's full grant is worked
  // out to find the gap.
  DWORD have = rc == NO_ERROR ? fromDacl : maximumOf(descriptor, token);
  if (backupIntent) {
    if (privilegeEnabled(token, SE_BACKUP_NAME)) have |= kBackupRights;
    if (privilegeEnabled(token, SE_RESTORE_NAME)) have |= kRestoreRights;
  }
  constexpr DWORD kFromParent = DELETE | FILE_READ_ATTRIBUTES;
  // The parent is read only if it can help. If DELETE | FILE_READ_DATA is asked and the DACL gives
  // just the read, DELETE is missing and FILE_DELETE_CHILD on the parent supplies it. If
  // FILE_WRITE_DATA is missing alone, the parent is left unread.
  if (parentRights && (maximum || (wanted & ~have & kFromParent) != 0)) {
    const std::string parent = hostParent(host);
    Bytes parentDescriptor;
    // A parent that is absent or whose descriptor cannot be read adds nothing and is no error.
    if (!parent.empty() && descriptorBytes(parent, true, parentDescriptor) == NO_ERROR) {
      const DWORD p = maximumOf(parentDescriptor, token);
      if (p & FILE_DELETE_CHILD) have |= DELETE;
      if (p & FILE_LIST_DIRECTORY) have |= FILE_READ_ATTRIBUTES;
    }
  }
  if ((wanted & ~have) != 0) return ERROR_ACCESS_DENIED;
  if (maximum) {
    if (have == 0) return ERROR_ACCESS_DENIED;
    // A maximum request gets all rights found, an ordinary one exactly what it asked for, even if
    // more was available.
    granted = have | wanted;
  } else {
    granted = wanted;
  }
  return NO_ERROR;
}

DWORD checkOpenWithFlags(const std::string& host, bool directory, DWORD desired, DWORD flagsAndAttributes,
                         DWORD& granted) {
  // An open always asks to read the attributes too, which the folder's list right also grants.
  return checkEntry(host, directory, desired | FILE_READ_ATTRIBUTES, currentToken(), granted, true,
                    (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0);
}

} // namespace winsim::filesec

namespace winsim::files {

// Calls may nest on a thread. Each must be paired with endAccessChecks, or the cached token would
// outlive its file call.
void beginAccessChecks() {
  ++filesec::callDepth;
}

void endAccessChecks() {
  // Only the outermost end drops the token and the descriptors; an inner one leaves them for the
  // checks still to come.
  if (--filesec::callDepth == 0) {
    filesec::callToken.reset();
    filesec::forgetCallDescriptors();
  }
}

} // namespace winsim::files
