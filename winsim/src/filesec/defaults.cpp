// The drives' descriptors on a new machine, and the parsed forms of the built-in SDDL texts.
#include "filesec/defaults.h"

#include <sddl.h>

#include "filesec/store.h"
#include "files/security_hooks.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace winsim::filesec {

namespace {

// Gives a new machine's drives their first security descriptors and serves the parsed form of the
// built-in texts. initFileSecurityMachine stores the root text on each drive folder, then walks
// the table for drive C, finding each folder without regard to case. Both this path and parsedSddl
// convert SDDL through selfRelativeOf, and a text that fails to convert throws.
struct FolderDefault {
  const char* path; // below the drive root, "/" between components
  const wchar_t* sddl;
};

// A folder without a row, and with nothing stored on it, takes its descriptor from its nearest
// ancestor that has one.
const FolderDefault kDriveCFolders[] = {
    {"Windows", kSystemFolderSddl},
    {"Program Files", kSystemFolderSddl},
    {"Program Files (x86)", kSystemFolderSddl},
    {"Users", kProfilesSddl},
    {"Users/Administrator", kAdministratorProfileSddl},
    {"Documents and Settings", kOldProfilesSddl},
    {"Windows/Temp", kTempSddl},
    {"Temp", kTempSddl},
};

std::vector<BYTE> selfRelativeOf(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ULONG size = 0;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, &size)) {
    throw std::runtime_error("a built-in descriptor text does not convert (error " + std::to_string(GetLastError()) +
                             ")");
  }
  // The converter allocates the block, so it is copied out and released here.
  std::vector<BYTE> bytes(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + size);
  LocalFree(sd);
  return bytes;
}

// The entry of a folder whose name matches without case, as the host stores it; empty when none.
std::string findNoCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::string();
  std::string found;
  while (dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = folder + "/" + e->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Walks one component at a time, since each may be spelled differently on the host: Windows/Temp
// looks for Windows in the folder, then for Temp in what was found. A missing component ends the
// walk with an empty string.
std::string resolveNoCase(std::string folder, const std::string& relative) {
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t slash = relative.find('/', start);
    const std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    folder = findNoCase(folder, part);
    if (folder.empty() || slash == std::string::npos) return folder;
    start = slash + 1;
  }
  return folder;
}

void store(const std::string& host, const wchar_t* sddl) {
  if (DWORD rc = writeStored(host, selfRelativeOf(sddl)); rc != NO_ERROR) {
    throw std::runtime_error("cannot store the descriptor of " + host + " (error " + std::to_string(rc) + ")");
  }
}

} // namespace

// The cache is keyed by the pointer, not the text, so pass the constants themselves and not a
// temporary copy. The returned reference outlives the lock because map nodes do not move and none
// is erased.
const security::Descriptor& parsedSddl(const wchar_t* sddl) {
  static std::mutex lock;
  static std::map<const wchar_t*, security::Descriptor> parsed;
  std::lock_guard<std::mutex> guard(lock);
  auto it = parsed.find(sddl);
  if (it == parsed.end()) {
    const std::vector<BYTE> bytes = selfRelativeOf(sddl);
    security::Descriptor d;
    if (security::parseSelfRelative(bytes.data(), bytes.size(), d) != NO_ERROR) {
      throw std::runtime_error("a built-in descriptor does not parse");
    }
    it = parsed.emplace(sddl, std::move(d)).first;
  }
  return it->second;
}

} // namespace winsim::filesec

namespace winsim::files {

void initFileSecurityMachine(const std::string& machineDir) {
  const std::string drives = machineDir + "/drives";
  DIR* dir = opendir(drives.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> roots;
  while (dirent* e = readdir(dir)) {
    // The letter test also drops ".", which is one character long too.
    if (std::strlen(e->d_name) == 1 && std::isalpha(static_cast<unsigned char>(e->d_name[0]))) {
      roots.push_back(drives + "/" + e->d_name);
    }
  }
  closedir(dir);
  // The names were gathered first, so the directory is already closed when a failing store throws.
  for (const std::string& root : roots) filesec::store(root, filesec::kDriveRootSddl);
  const std::string c = drives + "/c";
  for (const auto& folder : filesec::kDriveCFolders) {
    const std::string host = filesec::resolveNoCase(c, folder.path);
    // A folder the machine does not have is skipped, not an error.
    if (!host.empty()) filesec::store(host, folder.sddl);
  }
}

} // namespace winsim::files
