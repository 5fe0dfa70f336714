// Reading and storing file descriptors; an entry without one of its own inherits, level by level,
// from the nearest ancestor that has one (a drive root always has one).
#include "filesec/descriptor.h"

#include "core/kernel.h"
#include "filesec/defaults.h"
#include "filesec/store.h"
#include "security/accesscheck.h"
#include "security/inherit.h"

#include <cctype>
#include <vector>

namespace winsim::filesec {

namespace {

security::AclBytes emptyAcl() {
  security::AclBytes acl(sizeof(ACL), 0);
  auto* header = reinterpret_cast<ACL*>(acl.data());
  header->AclRevision = ACL_REVISION;
  header->AclSize = sizeof(ACL);
  return acl;
}

DWORD parseStored(const Bytes& bytes, security::Descriptor& out) {
  return security::parseSelfRelative(bytes.data(), bytes.size(), out);
}

} // namespace

bool isDriveRootHost(const std::string& host) {
  if (host == "/") return true;
  const std::string drives = machineRoot() + "/drives/";
  return host.size() == drives.size() + 1 && host.compare(0, drives.size(), drives) == 0 &&
         std::isalpha(static_cast<unsigned char>(host.back()));
}

std::string hostParent(const std::string& host) {
  if (host.empty() || isDriveRootHost(host)) return std::string();
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : host.substr(0, slash);
}

security::Descriptor implicitDescriptor(const security::Descriptor& parent, bool directory) {
  security::Descriptor child;
  child.owner = parent.owner;
  child.group = parent.group;
  if (parent.daclIsNull()) {
    // Nothing to inherit from a NULL DACL: the entry stays as open as its folder.
    child.setDacl(std::nullopt);
    return child;
  }
  child.control = SE_DACL_AUTO_INHERITED;
  child.setDacl(emptyAcl());
  return security::reinheritDescriptor(child, parent, directory, security::fileGenericMapping());
}

const security::Descriptor& defaultRootDescriptor(const std::string& host) {
  return parsedSddl(host == "/" ? kHostRootSddl : kDriveRootSddl);
}

DWORD effectiveDescriptor(const std::string& host, bool directory, security::Descriptor& out, bool* stored) {
  Bytes bytes;
  if (readStored(host, bytes)) {
    if (stored != nullptr) *stored = true;
    return parseStored(bytes, out);
  }
  if (stored != nullptr) *stored = false;
  if (isDriveRootHost(host)) {
    out = defaultRootDescriptor(host);
    return NO_ERROR;
  }
  // The entries between the nearest ancestor with a descriptor and this one, nearest first.
  std::vector<std::string> below{host};
  security::Descriptor base;
  for (;;) {
    const std::string parent = hostParent(below.back());
    if (parent.empty()) {
      base = defaultRootDescriptor("");
      break;
    }
    if (readStored(parent, bytes)) {
      if (DWORD rc = parseStored(bytes, base); rc != NO_ERROR) return rc;
      break;
    }
    if (isDriveRootHost(parent)) {
      base = defaultRootDescriptor(parent);
      break;
    }
    below.push_back(parent);
  }
  for (std::size_t i = below.size(); i-- > 0;) base = implicitDescriptor(base, i == 0 ? directory : true);
  out = std::move(base);
  return NO_ERROR;
}

DWORD storeDescriptor(const std::string& host, const security::Descriptor& descriptor) {
  return writeStored(host, security::buildSelfRelative(descriptor));
}

} // namespace winsim::filesec
