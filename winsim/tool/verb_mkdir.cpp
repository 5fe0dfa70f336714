// `winsim mkdir [--sddl SDDL] PATH...`: makes folders as the machine's Administrator, the missing
// parents with what they inherit, each PATH with the descriptor the SDDL gives (on top of what it
// inherits, unless the DACL is protected: "D:P..."). A PATH that exists gets the SDDL's parts.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "core/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace winsim::tool {

// The parts an SDDL text names, and how the DACL is to be written (shared with `winsim sd`).
SECURITY_INFORMATION sddlParts(PSECURITY_DESCRIPTOR sd);
// Writes the parts of sd that parts names to the path; 0 or the Win32 code.
DWORD setParts(const std::wstring& path, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR sd);

namespace {

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates the folder's missing parents, from the top.
DWORD createParents(const std::wstring& path) {
  for (std::size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos;
       at = path.find_first_of(L"\\/", at + 1)) {
    const std::wstring prefix = path.substr(0, at);
    if (prefix.size() < 3 || isFolder(prefix)) continue;
    if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
  }
  return 0;
}

std::string message(DWORD code) {
  return "error " + std::to_string(code);
}

} // namespace

int verbMkdir(int argc, char** argv) {
  // The machine's Administrator makes them, whoever runs the tool.
  unsetenv("WINSIM_ACCOUNT");
  std::wstring sddl;
  int first = 0;
  if (argc >= 2 && std::strcmp(argv[0], "--sddl") == 0) {
    sddl = utf8ToUtf16(argv[1]);
    first = 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: winsim mkdir [--sddl SDDL] PATH...\n");
    return 2;
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  SECURITY_INFORMATION parts = 0;
  if (!sddl.empty()) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
      std::fprintf(stderr, "winsim mkdir: not a descriptor: %s (%s)\n", argv[1], message(GetLastError()).c_str());
      return 2;
    }
    parts = sddlParts(sd);
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    std::wstring path = utf8ToUtf16(argv[i]);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    DWORD rc = createParents(path);
    if (rc == 0 && isFolder(path)) {
      if (sd != nullptr) rc = setParts(path, parts, sd);
    } else if (rc == 0) {
      SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
      if (!CreateDirectoryW(path.c_str(), sd != nullptr ? &sa : nullptr)) {
        rc = GetLastError();
        // Made meanwhile by another process: it takes the parts as an existing folder does.
        if (rc == ERROR_ALREADY_EXISTS && isFolder(path)) rc = sd != nullptr ? setParts(path, parts, sd) : 0;
      }
    }
    if (rc != 0) {
      std::fprintf(stderr, "winsim mkdir: %s: %s\n", argv[i], message(rc).c_str());
      status = 1;
    }
  }
  LocalFree(sd);
  return status;
}

} // namespace winsim::tool
