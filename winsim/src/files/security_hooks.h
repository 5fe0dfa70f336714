// The access checks and descriptor upkeep of the file system, supplied by the file-security
// code (internal to winsim). Each is weak: the file system calls one only when it is linked in.
// Every DWORD answer is NO_ERROR or the Win32 code the operation then fails with.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace winsim::files {

// An open of an existing entry: desired as the caller passed it (generic bits and
// MAXIMUM_ALLOWED included), with CreateFileW's flags (FILE_FLAG_BACKUP_SEMANTICS carries the
// backup intent; 0 for opens made by the name calls); granted receives the specific rights the
// handle gets.
DWORD checkOpenAccess(const std::string& host, bool directory, DWORD desired, DWORD flagsAndAttributes,
                      DWORD& granted) __attribute__((weak));
// Adding a file (directory false) or a folder to the folder parentHost.
DWORD checkCreateChild(const std::string& parentHost, bool directory) __attribute__((weak));
// Removing the name host from its folder parentHost (delete, the source of a rename). directory
// tells what the entry is (a junction counts as what its target is), as the caller found it.
DWORD checkDelete(const std::string& host, const std::string& parentHost, bool directory) __attribute__((weak));
// Reading an entry's attributes by name (GetFileAttributesW, GetFileAttributesExW); finds ask
// checkOpenAccess for listing the folder instead.
DWORD checkReadAttributes(const std::string& host, const std::string& parentHost, bool directory)
    __attribute__((weak));
// Changing an entry's attributes or times by name (SetFileAttributesW).
DWORD checkWriteAttributes(const std::string& host, const std::string& parentHost, bool directory)
    __attribute__((weak));
// Gives an entry just created its descriptor (from sa when it carries one, else inherited from
// parentHost). Called for CreateFileW, CreateDirectoryW, the destination of CopyFileW and of a
// move across volumes. A failure makes the creating call fail (the entry is removed again).
DWORD assignDescriptor(const std::string& host, const std::string& parentHost, bool directory,
                       const SECURITY_ATTRIBUTES* sa) __attribute__((weak));
// Just before an entry's name is removed (unlink or rmdir). host still exists.
void entryRemoved(const std::string& host) __attribute__((weak));
// After a rename (same volume): the entry now lives at to.
void entryRenamed(const std::string& from, const std::string& to, bool directory) __attribute__((weak));
// GetSecurityInfo/SetSecurityInfo on a file handle: the object's querySecurity/applySecurity.
DWORD querySecurityOfHost(const std::string& host, bool directory, DWORD info, std::vector<unsigned char>& selfRelative)
    __attribute__((weak));
DWORD applySecurityToHost(const std::string& host, bool directory, DWORD info, void* descriptor) __attribute__((weak));
// One file-system call that makes several checks: between the two, the checks of the calling
// thread take its token once (a thread's own file call never changes its token). Nested pairs count.
void beginAccessChecks() __attribute__((weak));
void endAccessChecks() __attribute__((weak));
struct AccessCheckScope {
  AccessCheckScope() {
    if (beginAccessChecks != nullptr) beginAccessChecks();
  }
  ~AccessCheckScope() {
    if (endAccessChecks != nullptr) endAccessChecks();
  }
  AccessCheckScope(const AccessCheckScope&) = delete;
  AccessCheckScope& operator=(const AccessCheckScope&) = delete;
};
// The end of the files machine step: the drives' descriptors.
void initFileSecurityMachine(const std::string& machineDir) __attribute__((weak));

} // namespace winsim::files
