// Junctions (mount-point reparse points) on the host: a symbolic link to the target's host path,
// with its reparse data and attributes kept in a record of the machine directory named by the
// link's device and inode (internal to winsim).
#pragma once

#include <windows.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace winsim::files {

// Whether a host entry that lstat found to be a symbolic link is a junction: only links that
// carry a record are; other host links (on Z:) stay transparent.
bool isJunction(const struct stat& linkStat);
bool isJunctionPath(const std::string& host);

// The stored reparse data (the whole buffer, header included) and the attributes set on the link.
struct JunctionRecord {
  DWORD attributes = 0; // settable attributes only
  std::vector<unsigned char> data;
};
bool readJunction(const struct stat& linkStat, JunctionRecord& record);
bool writeJunction(const struct stat& linkStat, const JunctionRecord& record);
// Before the link goes: its record goes first.
void forgetJunction(const std::string& host);

// The attributes callers see on a junction: DIRECTORY and REPARSE_POINT added.
DWORD junctionAttributes(const std::string& host);
// The target's host path of a junction (the link's text).
std::string junctionTarget(const std::string& host);

} // namespace winsim::files
