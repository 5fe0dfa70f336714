// `winsim sd PATH [SDDL]`: prints the owner, group and DACL of a file or folder as SDDL, or, with
// SDDL, writes the parts it names (a "D:P" DACL protected, any other DACL inheriting again) as the
// machine's Administrator.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "core/text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace winsim::tool {

// Moves a security descriptor between a file or folder and its SDDL text. With a path alone the
// descriptor is read and printed; with SDDL the text is parsed, sddlParts works out what it names
// and setParts writes just that. These two functions sit outside any unnamed namespace because
// `winsim mkdir` declares and calls them as well. Descriptors and text from the Win32 calls are
// released with LocalFree.
SECURITY_INFORMATION sddlParts(PSECURITY_DESCRIPTOR sd) {
  SECURITY_INFORMATION parts = 0;
  PSID sid = nullptr;
  BOOL defaulted = FALSE;
  if (GetSecurityDescriptorOwner(sd, &sid, &defaulted) && sid != nullptr) parts |= OWNER_SECURITY_INFORMATION;
  // Cleared so that the owner found above cannot pass for a group.
  sid = nullptr;
  if (GetSecurityDescriptorGroup(sd, &sid, &defaulted) && sid != nullptr) parts |= GROUP_SECURITY_INFORMATION;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  // "D:P..." yields the DACL bit with the protected one, "D:..." the DACL bit with the unprotected
  // one. Without a D: part neither is set and the file's DACL stays as it is.
  if (control & SE_DACL_PRESENT) {
    parts |= DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION);
  }
  return parts;
}

DWORD setParts(const std::wstring& path, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR sd) {
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  // The pointers fetched here lead into sd, so it must not be freed before the write. A part that
  // sd lacks leaves a null pointer, and parts must then not name it.
  GetSecurityDescriptorOwner(sd, &owner, &defaulted);
  GetSecurityDescriptorGroup(sd, &group, &defaulted);
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  // The API takes a non-const name, hence the copy.
  std::wstring name = path;
  return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, parts, owner, group, dacl, nullptr);
}

int verbSd(int argc, char** argv) {
  if (argc != 1 && argc != 2) {
    std::fprintf(stderr, "usage: winsim sd PATH [SDDL]\n");
    return 2;
  }
  unsetenv("WINSIM_ACCOUNT");
  const std::wstring path = utf8ToUtf16(argv[0]);
  if (argc == 2) {
    const std::wstring sddl = utf8ToUtf16(argv[1]);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
      std::fprintf(stderr, "winsim sd: not a descriptor: %s (error %lu)\n", argv[1],
                   static_cast<unsigned long>(GetLastError()));
      return 2;
    }
    const DWORD rc = setParts(path, sddlParts(sd), sd);
    LocalFree(sd);
    if (rc != 0) {
      std::fprintf(stderr, "winsim sd: %s: error %lu\n", argv[0], static_cast<unsigned long>(rc));
      return 1;
    }
    return 0;
  }
  const SECURITY_INFORMATION parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The whole descriptor comes back through sd, so the separate owner, group and ACL pointers are
  // not asked for.
  DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, parts, nullptr, nullptr, nullptr, nullptr, &sd);
  if (rc != 0) {
    std::fprintf(stderr, "winsim sd: %s: error %lu\n", argv[0], static_cast<unsigned long>(rc));
    return 1;
  }
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, parts, &text, nullptr)) {
    // Saved first, since LocalFree and the printing may change the last error.
    rc = GetLastError();
    LocalFree(sd);
    std::fprintf(stderr, "winsim sd: %s: error %lu\n", argv[0], static_cast<unsigned long>(rc));
    return 1;
  }
  std::printf("%s\n", utf16ToUtf8(text).c_str());
  LocalFree(text);
  LocalFree(sd);
  return 0;
}

} // namespace winsim::tool
