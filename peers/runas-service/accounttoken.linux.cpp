// A token made the way a holder of SeCreateTokenPrivilege makes one, through winsim.
#include "accounttoken.h"

namespace {

bool enableCreateTokenPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  BOOL ok = LookupPrivilegeValueW(nullptr, L"SeCreateTokenPrivilege", &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr);
  // AdjustTokenPrivileges succeeds with ERROR_NOT_ALL_ASSIGNED when the token lacks the privilege.
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!ok) return false;
  if (error == ERROR_NOT_ALL_ASSIGNED) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return false;
  }
  return true;
}

} // namespace

HANDLE makeAccountToken(PSID sid) {
  if (!enableCreateTokenPrivilege()) return nullptr;
  HANDLE token = nullptr;
  if (!WinsimCreateAccountToken(sid, TokenImpersonation, SecurityImpersonation, &token)) return nullptr;
  return token;
}
