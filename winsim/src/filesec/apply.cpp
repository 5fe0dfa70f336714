// Security writes on files and folders and their propagation.
#include "filesec/apply.h"

#include "filesec/descriptor.h"
#include "filesec/rights.h"
#include "files/fspath.h"
#include "security/accesscheck.h"
#include "security/inherit.h"

#include <sys/stat.h>

#include <vector>

namespace winsim::filesec {

namespace {

// Whether a parent gives the child anything to inherit.
bool givesAnything(const security::Descriptor& parent, const security::Descriptor& child, bool directory) {
  if (!parent.dacl) return false;
  const SidBytes none;
  return !security::inheritedAces(parent.dacl->data(), directory, child.owner.value_or(none),
                                  child.group.value_or(none), security::fileGenericMapping())
              .empty();
}

// An unprotected DACL: its explicit ACEs, then what the parent gives now.
security::Descriptor reinherited(security::Descriptor child, const security::Descriptor* parent, bool directory) {
  child.control |= SE_DACL_AUTO_INHERITED;
  if (child.control & SE_DACL_PROTECTED) return child;
  static const security::Descriptor nothing = [] {
    security::Descriptor d;
    security::AclBytes acl(sizeof(ACL), 0);
    reinterpret_cast<ACL*>(acl.data())->AclRevision = ACL_REVISION;
    reinterpret_cast<ACL*>(acl.data())->AclSize = sizeof(ACL);
    d.setDacl(acl);
    return d;
  }();
  const security::Descriptor& from = parent != nullptr ? *parent : nothing;
  if (child.daclIsNull()) {
    // A NULL DACL that inherits something becomes a DACL of the inherited ACEs alone.
    if (!givesAnything(from, child, directory)) return child;
    child.setDacl(nothing.dacl);
  }
  security::Descriptor result = security::reinheritDescriptor(child, from, directory, security::fileGenericMapping());
  result.control |= SE_DACL_AUTO_INHERITED;
  return result;
}

} // namespace

DWORD applyParts(const std::string& host, bool directory, SECURITY_INFORMATION info,
                 const security::Descriptor& request, bool autoInherit) {
  if (info & OWNER_SECURITY_INFORMATION) {
    if (!request.owner) return ERROR_INVALID_OWNER;
    if (!mayAssignOwner(currentToken(), *request.owner)) return ERROR_INVALID_OWNER;
  }
  security::Descriptor current;
  if (DWORD rc = effectiveDescriptor(host, directory, current); rc != NO_ERROR) return rc;
  const bool wasProtected = (current.control & SE_DACL_PROTECTED) != 0;
  security::Descriptor merged = current;
  security::Descriptor asked = request;
  if (autoInherit && (info & DACL_SECURITY_INFORMATION) &&
      !(info & (PROTECTED_DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION))) {
    // Without either flag the entry keeps its protection.
    asked.control = static_cast<SECURITY_DESCRIPTOR_CONTROL>((asked.control & ~SE_DACL_PROTECTED) |
                                                             (wasProtected ? SE_DACL_PROTECTED : 0));
  }
  if (DWORD rc = security::mergeSet(merged, info, asked); rc != NO_ERROR) return rc;
  const bool daclChanged = (info & DACL_SECURITY_INFORMATION) != 0;
  if (autoInherit && daclChanged) {
    const std::string parentHost = hostParent(host);
    security::Descriptor parent;
    const bool haveParent = !parentHost.empty() && effectiveDescriptor(parentHost, true, parent) == NO_ERROR;
    merged = reinherited(std::move(merged), haveParent ? &parent : nullptr, directory);
  }
  if (DWORD rc = storeDescriptor(host, merged); rc != NO_ERROR) return rc;
  if (autoInherit && daclChanged && directory) propagateToChildren(host, merged);
  return NO_ERROR;
}

void propagateToChildren(const std::string& folderHost, const security::Descriptor& folder) {
  std::vector<std::string> names;
  if (!files::listHostFolder(folderHost, names)) return;
  for (const std::string& name : names) {
    const std::string child = folderHost + "/" + name;
    struct stat st {};
    // Links (junctions, symbolic links) are not walked: the propagation stays inside the tree.
    if (lstat(child.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    const bool directory = S_ISDIR(st.st_mode);
    bool stored = false;
    security::Descriptor current;
    if (effectiveDescriptor(child, directory, current, &stored) != NO_ERROR) continue;
    if (!stored) {
      // It reads its descriptor from the folder already; entries below it may keep their own.
      if (directory) propagateToChildren(child, current);
      continue;
    }
    if (current.control & SE_DACL_PROTECTED) continue;
    security::Descriptor updated = reinherited(std::move(current), &folder, directory);
    if (storeDescriptor(child, updated) != NO_ERROR) continue;
    if (directory) propagateToChildren(child, updated);
  }
}

} // namespace winsim::filesec
