// Reading and storing file descriptors; an entry without one of its own inherits, level by level,
// from the nearest ancestor that has one (a drive root always has one).
#include "filesec/descriptor.h"

#include "core/kernel.h"
#include "filesec/defaults.h"
#include "filesec/rights.h"
#include "filesec/store.h"
#include "security/accesscheck.h"
#include "security/inherit.h"

#include <cctype>
#include <memory>
#include <mutex>
#include <unordered_map>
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

namespace {

// What the levels below a stored descriptor give an entry depends on that descriptor and on the
// kind of each level alone, and a tree's entries share both: the result is kept per (base,
// kinds), so that an access check on a tree made behind the system's back reads the attributes of
// the levels but reinherits nothing. The base's bytes are part of the key, so a descriptor written
// meanwhile, by any process, is a new key.
struct Inherited {
  security::Descriptor descriptor;
  Bytes selfRelative;
};

constexpr std::size_t kInheritedKept = 64;

std::mutex& inheritedLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<std::string, std::shared_ptr<const Inherited>>& inheritedCache() {
  static std::unordered_map<std::string, std::shared_ptr<const Inherited>> cache;
  return cache;
}

std::shared_ptr<const Inherited> inheritedThrough(const std::string& key, const security::Descriptor& base,
                                                  const std::string& kinds) {
  {
    std::lock_guard<std::mutex> guard(inheritedLock());
    auto it = inheritedCache().find(key);
    if (it != inheritedCache().end()) return it->second;
  }
  auto made = std::make_shared<Inherited>();
  made->descriptor = base;
  // kinds lists the levels nearest first: the farthest inherits first.
  for (std::size_t i = kinds.size(); i-- > 0;) made->descriptor = implicitDescriptor(made->descriptor, kinds[i] == 'd');
  made->selfRelative = security::buildSelfRelative(made->descriptor);
  std::lock_guard<std::mutex> guard(inheritedLock());
  auto& cache = inheritedCache();
  if (cache.size() >= kInheritedKept) cache.clear();
  cache.emplace(key, made);
  return made;
}

} // namespace

DWORD inheritedDescriptor(const std::string& host, bool directory, security::Descriptor* out, Bytes* selfRelative) {
  if (isDriveRootHost(host)) {
    const security::Descriptor& root = defaultRootDescriptor(host);
    if (out != nullptr) *out = root;
    if (selfRelative != nullptr) *selfRelative = security::buildSelfRelative(root);
    return NO_ERROR;
  }
  // The kinds of the entries between the nearest ancestor with a descriptor and this one, nearest
  // first; the key ends with what that ancestor has.
  std::string kinds(1, directory ? 'd' : 'f');
  std::string key;
  Bytes bytes;
  security::Descriptor base;
  std::string level = host;
  for (;;) {
    const std::string parent = hostParent(level);
    if (parent.empty()) {
      key = kinds + "/";
      base = defaultRootDescriptor("");
      break;
    }
    if (readStored(parent, bytes)) {
      if (DWORD rc = parseStored(bytes, base); rc != NO_ERROR) return rc;
      key = kinds + ":";
      key.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      break;
    }
    if (isDriveRootHost(parent)) {
      key = kinds + "/" + parent;
      base = defaultRootDescriptor(parent);
      break;
    }
    kinds.push_back('d');
    level = parent;
  }
  const std::shared_ptr<const Inherited> found = inheritedThrough(key, base, kinds);
  if (out != nullptr) *out = found->descriptor;
  if (selfRelative != nullptr) *selfRelative = found->selfRelative;
  return NO_ERROR;
}

namespace {

// Inside one file call the descriptors it reads stay as read (its own writes forget them), so
// that a call that checks the same folder twice, or moves an entry and then stores what it read
// as, reads each once.
struct CallDescriptor {
  Bytes selfRelative;
  bool stored;
};
thread_local std::unordered_map<std::string, CallDescriptor> callDescriptors;

} // namespace

void forgetCallDescriptors() {
  callDescriptors.clear();
}

DWORD descriptorOf(const std::string& host, bool directory, Bytes& selfRelative, bool& stored) {
  const bool inCall = inFileCall();
  std::string key;
  if (inCall) {
    key = (directory ? "d" : "f") + host;
    auto it = callDescriptors.find(key);
    if (it != callDescriptors.end()) {
      selfRelative = it->second.selfRelative;
      stored = it->second.stored;
      return NO_ERROR;
    }
  }
  stored = readStored(host, selfRelative);
  if (!stored) {
    if (DWORD rc = inheritedDescriptor(host, directory, nullptr, &selfRelative); rc != NO_ERROR) return rc;
  }
  if (inCall) callDescriptors[key] = CallDescriptor{selfRelative, stored};
  return NO_ERROR;
}

DWORD effectiveDescriptor(const std::string& host, bool directory, security::Descriptor& out, bool* stored) {
  Bytes bytes;
  bool own = false;
  if (DWORD rc = descriptorOf(host, directory, bytes, own); rc != NO_ERROR) return rc;
  if (stored != nullptr) *stored = own;
  return parseStored(bytes, out);
}

DWORD storeDescriptor(const std::string& host, const security::Descriptor& descriptor, bool mayHaveStored) {
  forgetCallDescriptors();
  return writeStored(host, security::buildSelfRelative(descriptor), mayHaveStored);
}

} // namespace winsim::filesec
