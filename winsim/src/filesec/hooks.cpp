// The file system's access checks and descriptor upkeep: what its operations ask before they act
// and tell after they did.
#include "files/security_hooks.h"

#include "filesec/apply.h"
#include "filesec/descriptor.h"
#include "filesec/rights.h"
#include "filesec/store.h"
#include "security/accesscheck.h"
#include "security/inherit.h"

#include <sys/stat.h>

namespace winsim::files {

using filesec::checkEntry;
using filesec::currentToken;

DWORD checkOpenAccess(const std::string& host, bool directory, DWORD desired, DWORD flagsAndAttributes,
                      DWORD& granted) {
  return filesec::checkOpenWithFlags(host, directory, desired, flagsAndAttributes, granted);
}

DWORD checkCreateChild(const std::string& parentHost, bool directory) {
  DWORD granted = 0;
  return checkEntry(parentHost, true, directory ? FILE_ADD_SUBDIRECTORY : FILE_ADD_FILE, currentToken(), granted,
                    false);
}

DWORD checkDelete(const std::string& host, const std::string& parentHost, bool directory) {
  (void)parentHost; // the entry's own folder: checkEntry finds it from host
  DWORD granted = 0;
  return checkEntry(host, directory, DELETE, currentToken(), granted, true);
}

DWORD checkReadAttributes(const std::string& host, const std::string& parentHost, bool directory) {
  (void)parentHost;
  DWORD granted = 0;
  return checkEntry(host, directory, FILE_READ_ATTRIBUTES, currentToken(), granted, true);
}

DWORD checkWriteAttributes(const std::string& host, const std::string& parentHost, bool directory) {
  (void)parentHost;
  DWORD granted = 0;
  return checkEntry(host, directory, FILE_WRITE_ATTRIBUTES, currentToken(), granted, false);
}

DWORD assignDescriptor(const std::string& host, const std::string& parentHost, bool directory,
                       const SECURITY_ATTRIBUTES* sa) {
  const TokenData token = currentToken();
  security::Descriptor creator;
  const bool fromCreator = sa != nullptr && sa->lpSecurityDescriptor != nullptr;
  if (fromCreator) {
    if (DWORD rc = security::parseDescriptor(sa->lpSecurityDescriptor, creator); rc != NO_ERROR) return rc;
    if (creator.owner && !filesec::mayAssignOwner(token, *creator.owner)) return ERROR_INVALID_OWNER;
    if (creator.saclPresent() && !filesec::privilegeEnabled(token, SE_SECURITY_NAME)) return ERROR_PRIVILEGE_NOT_HELD;
  }
  security::Descriptor parent;
  const bool haveParent = !parentHost.empty() && filesec::effectiveDescriptor(parentHost, true, parent) == NO_ERROR;
  const security::Descriptor made =
      security::newObjectDescriptor(haveParent ? &parent : nullptr, fromCreator ? &creator : nullptr, directory, token,
                                    security::fileGenericMapping(), true);
  // A new entry has nothing stored yet.
  return filesec::storeDescriptor(host, made, false);
}

void entryRemoved(const std::string& host) {
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) return;
  // A folder has one name; a file's descriptor stays while another of its links names it.
  filesec::forgetStored(st.st_dev, st.st_ino, S_ISDIR(st.st_mode) ? 1 : st.st_nlink);
}

void entryRenamed(const std::string& from, const std::string& to, bool directory) {
  // A moved entry keeps the descriptor it had; one that only read its descriptor from its old
  // folder is given that descriptor now, as Windows keeps the inherited ACEs of a moved entry.
  if (filesec::hasStored(to)) return;
  // The move's own check read it under the old name; outside a call it is worked out again.
  security::Descriptor before;
  if (filesec::effectiveDescriptor(from, directory, before) == NO_ERROR) filesec::storeDescriptor(to, before, false);
}

DWORD querySecurityOfHost(const std::string& host, bool directory, DWORD info,
                          std::vector<unsigned char>& selfRelative) {
  security::Descriptor d;
  if (DWORD rc = filesec::effectiveDescriptor(host, directory, d); rc != NO_ERROR) return rc;
  selfRelative = security::buildSelfRelative(security::selectParts(d, info));
  return NO_ERROR;
}

DWORD applySecurityToHost(const std::string& host, bool directory, DWORD info, void* descriptor) {
  security::Descriptor request;
  if (DWORD rc = security::parseDescriptor(descriptor, request); rc != NO_ERROR) return rc;
  return filesec::applyParts(host, directory, info, request, true);
}

} // namespace winsim::files
