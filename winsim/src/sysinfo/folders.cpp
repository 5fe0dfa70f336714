// Special folders by CSIDL and the profiles folder, as a 32-bit process on 64-bit Windows sees
// them (its Program Files is the x86 one; its system folder keeps the name system32, which the
// file system redirects).
#include <windows.h>

#include <shlobj.h>
#include <userenv.h>

#include "accounts/resolve.h"
#include "sysinfo/folders.h"
#include "tokens/token.h"

#include <cstring>
#include <string>

namespace winsim::folders {

// Builds the paths of the known Windows folders and copies them into callers' buffers. The fixed
// folders are function-local statics handed out by reference, while the profile folder is worked
// out anew on each call from the thread's current token, so it can change between calls.
// SHGetSpecialFolderPathW maps its number through folderOf, checks the length, has makeFolders
// create the folder if asked, and copies the path last. An empty string from folderOf means there
// is no such folder.
const std::wstring& windowsFolder() {
  static const std::wstring path = L"C:\\Windows";
  return path;
}

const std::wstring& systemFolder() {
  static const std::wstring path = L"C:\\Windows\\system32";
  return path;
}

const std::wstring& systemWow64Folder() {
  static const std::wstring path = L"C:\\Windows\\SysWOW64";
  return path;
}

const std::wstring& profilesFolder() {
  static const std::wstring path = L"C:\\Users";
  return path;
}

std::wstring currentUserProfile() {
  auto token = effectiveToken();
  // Without a token there is no user to name, so the Default profile stands in, as it does below
  // for a SID that resolves to no account.
  if (token == nullptr) return profilesFolder() + L"\\Default";
  const SidBytes user = token->snapshot().user;
  // The service accounts keep their profiles under the Windows folder.
  if (user == makeSid(5, {SECURITY_LOCAL_SYSTEM_RID})) return windowsFolder() + L"\\system32\\config\\systemprofile";
  // Authority 5 with this RID is the well-known SID S-1-5-19. These accounts are compared before
  // resolveSid is asked, since their account name would otherwise become a folder under C:\Users.
  if (user == makeSid(5, {SECURITY_LOCAL_SERVICE_RID})) return windowsFolder() + L"\\ServiceProfiles\\LocalService";
  if (user == makeSid(5, {SECURITY_NETWORK_SERVICE_RID})) return windowsFolder() + L"\\ServiceProfiles\\NetworkService";
  auto account = resolveSid(user);
  if (!account) return profilesFolder() + L"\\Default";
  // The folder is named after the account alone, without its domain: an account called tester gets
  // C:\Users\tester.
  return profilesFolder() + L"\\" + account->name;
}

} // namespace winsim::folders

// Creating a folder needs the files family; without it fCreate fails.
#pragma weak GetFileAttributesW
#pragma weak CreateDirectoryW

namespace {

using namespace winsim::folders;

const std::wstring programFilesX86 = L"C:\\Program Files (x86)";
const std::wstring programData = L"C:\\ProgramData";
const std::wstring publicProfile = L"C:\\Users\\Public";
// Starts with a backslash because it is appended to programData or to a profile's roaming folder.
const std::wstring startMenuPrograms = L"\\Microsoft\\Windows\\Start Menu\\Programs";

// The folder of a CSIDL, or empty for a virtual folder or an unknown number.
std::wstring folderOf(int csidl) {
  // Expects the number without its flag bits; with them no case would match.
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
      return currentUserProfile() + L"\\Desktop";
    case CSIDL_PERSONAL:
      return currentUserProfile() + L"\\Documents";
    case CSIDL_FAVORITES:
      return currentUserProfile() + L"\\Favorites";
    case CSIDL_APPDATA:
      return currentUserProfile() + L"\\AppData\\Roaming";
    case CSIDL_LOCAL_APPDATA:
      return currentUserProfile() + L"\\AppData\\Local";
    case CSIDL_STARTMENU:
      return currentUserProfile() + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu";
    case CSIDL_PROGRAMS:
      return currentUserProfile() + L"\\AppData\\Roaming" + startMenuPrograms;
    case CSIDL_STARTUP:
      return currentUserProfile() + L"\\AppData\\Roaming" + startMenuPrograms + L"\\Startup";
    case CSIDL_ADMINTOOLS:
      return currentUserProfile() + L"\\AppData\\Roaming" + startMenuPrograms + L"\\Administrative Tools";
    case CSIDL_PROFILE:
      return currentUserProfile();
    case CSIDL_COMMON_APPDATA:
      return programData;
    case CSIDL_COMMON_STARTMENU:
      return programData + L"\\Microsoft\\Windows\\Start Menu";
    case CSIDL_COMMON_PROGRAMS:
      return programData + startMenuPrograms;
    case CSIDL_COMMON_STARTUP:
      return programData + startMenuPrograms + L"\\Startup";
    case CSIDL_COMMON_ADMINTOOLS:
      return programData + startMenuPrograms + L"\\Administrative Tools";
    case CSIDL_COMMON_DESKTOPDIRECTORY:
      return publicProfile + L"\\Desktop";
    case CSIDL_COMMON_DOCUMENTS:
      return publicProfile + L"\\Documents";
    case CSIDL_WINDOWS:
      return windowsFolder();
    case CSIDL_FONTS:
      return windowsFolder() + L"\\Fonts";
    case CSIDL_RESOURCES:
      return windowsFolder() + L"\\resources";
    case CSIDL_SYSTEM:
      return systemFolder();
    case CSIDL_SYSTEMX86:
      return systemWow64Folder();
    // Both numbers give the x86 folder, because a 32-bit process sees that one as its Program
    // Files.
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILESX86:
      return programFilesX86;
    case CSIDL_PROGRAM_FILES_COMMON:
    case CSIDL_PROGRAM_FILES_COMMONX86:
      return programFilesX86 + L"\\Common Files";
    default:
      return std::wstring();
  }
}

// Creates the folder and the missing folders above it; true when it exists afterwards.
bool makeFolders(const std::wstring& path) {
  // A weak symbol that was not linked in has a null address, and calling it would crash, so both
  // are tested first.
  if (&GetFileAttributesW == nullptr || &CreateDirectoryW == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  DWORD attributes = GetFileAttributesW(path.c_str());
  // Something already at the path ends the recursion; a plain file there counts as failure.
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::size_t slash = path.find_last_of(L'\\');
  // Parents are made first, from the top down. In C:\Users the last backslash is at index 2, so
  // the recursion stops there and does not try to create the drive root.
  if (slash != std::wstring::npos && slash > 2 && !makeFolders(path.substr(0, slash))) return false;
  // A folder that someone else created since the check above still counts as success.
  return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

} // namespace

extern "C" {

BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate) {
  (void)hwnd;
  if (pszPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The flags share the number with the folder: 0x801A is CSIDL_FLAG_CREATE with CSIDL_APPDATA
  // (0x1A). The unmasked csidl is still needed below to see the create flag.
  const std::wstring path = folderOf(csidl & ~CSIDL_FLAG_MASK);
  // The function is given no buffer size; callers must provide MAX_PATH characters, so a path may
  // have at most 259 plus its terminator.
  if (path.empty() || path.size() >= MAX_PATH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Without a request to create, the path is returned whether or not the folder exists. Creating
  // comes before copying, so a failure leaves pszPath untouched.
  if ((fCreate || (csidl & CSIDL_FLAG_CREATE) != 0) && !makeFolders(path)) return FALSE;
  std::memcpy(pszPath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL WINAPI GetProfilesDirectoryW(LPWSTR lpProfileDir, LPDWORD lpcchSize) {
  if (lpcchSize == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::wstring& path = profilesFolder();
  // Counts the terminator: C:\Users has 8 characters and needs 9.
  const DWORD needed = static_cast<DWORD>(path.size() + 1);
  // A null buffer is a way to ask for the size. The call still returns FALSE, with the needed
  // count stored.
  if (lpProfileDir == nullptr || *lpcchSize < needed) {
    *lpcchSize = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpProfileDir, path.c_str(), needed * sizeof(WCHAR));
  *lpcchSize = needed;
  return TRUE;
}

} // extern "C"
