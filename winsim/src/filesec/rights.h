// The access checks of files and folders under the calling thread's token (internal to winsim).
#pragma once

#include "filesec/store.h"
#include "security/sdformat.h"
#include "tokens/token.h"

#include <string>

namespace winsim::filesec {

// The calling thread's token as it is now.
TokenData currentToken();
// Whether the calling thread is inside a file call that makes several checks
// (beginAccessChecks of the file system): its token and descriptors are read once for the call.
bool inFileCall();
bool privilegeEnabled(const TokenData& token, const wchar_t* name);
// Whether the token may make the SID an object's owner: its user, a group it holds with
// SE_GROUP_OWNER, or any SID with SeRestorePrivilege enabled.
bool mayAssignOwner(const TokenData& token, const SidBytes& owner);

// The self-relative descriptor of an existing entry (stored bytes as they are, else computed).
DWORD descriptorBytes(const std::string& host, bool directory, Bytes& out);
// Whether the host path is a folder (following links, as opens do).
bool hostIsDirectory(const std::string& host);

// The access check of desired (generic bits mapped, MAXIMUM_ALLOWED allowed) on an entry. With
// parentRights, DELETE is also granted by FILE_DELETE_CHILD on the parent folder and
// FILE_READ_ATTRIBUTES by FILE_LIST_DIRECTORY there, as the file system grants them.
// backupIntent lets an enabled SeBackupPrivilege grant the reading rights and SeRestorePrivilege
// the writing ones, whatever the DACL says.
DWORD checkEntry(const std::string& host, bool directory, DWORD desired, const TokenData& token, DWORD& granted,
                 bool parentRights, bool backupIntent = false);

// The same check for an open with the flags of CreateFileW (FILE_FLAG_BACKUP_SEMANTICS gives the
// backup intent).
DWORD checkOpenWithFlags(const std::string& host, bool directory, DWORD desired, DWORD flagsAndAttributes,
                         DWORD& granted);

} // namespace winsim::filesec
