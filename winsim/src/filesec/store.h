// Where a file's security descriptor is kept on the host: an extended attribute of the entry, or,
// for one too large for it, a file of the machine directory named by the entry's device and inode
// (internal to winsim).
#pragma once

#include <windows.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace winsim::filesec {

using Bytes = std::vector<BYTE>;

// Reads the stored self-relative descriptor of a host entry. False when none is stored (also when
// the entry does not exist); errno tells which.
bool readStored(const std::string& hostPath, Bytes& descriptor);

// Stores a self-relative descriptor with the entry; 0 or the Win32 code of the failure. A small
// descriptor lives in the attribute itself (one read fetches it); a large one in the fallback file.
// mayHaveStored false skips looking for a large descriptor being replaced (an entry known to
// carry none).
DWORD writeStored(const std::string& hostPath, const Bytes& descriptor, bool mayHaveStored = true);

// Whether the entry carries a descriptor of its own.
bool hasStored(const std::string& hostPath);

// Before the last link of an entry goes: removes its fallback file, if it has one. linkCount is
// the entry's link count before the removal; the fallback stays while another link still names it.
void forgetStored(dev_t device, ino_t inode, nlink_t linkCount);

// The fallback file of an inode, for tests and the tool: empty when it has none.
std::string fallbackPathIfAny(dev_t device, ino_t inode);

// The attribute name and the largest descriptor kept in it.
inline constexpr const char* kAttributeName = "user.winsim.sd";
inline constexpr std::size_t kLargestInAttribute = 3800;

} // namespace winsim::filesec
