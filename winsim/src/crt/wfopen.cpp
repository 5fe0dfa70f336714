// _wfopen: the file is opened (or created) through CreateFileW, so that paths, access checks and
// the descriptor of a new file are the system's, then the stream is opened on its host path.
#include <windows.h>

#include <errno.h>

#include <string>

#include "files/fspath.h"

// Opens a C stream in two steps: CreateFileW applies the access and disposition that the mode
// letter stands for, then std::fopen opens the host path of the same name while the handle is
// still held. A failure of the first step is translated to errno. The handle is closed whether or
// not a stream came out.
extern "C" FILE* _wfopen(const wchar_t* filename, const wchar_t* mode) {
  if (filename == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const wchar_t kind = mode[0];
  bool update = false;
  for (const wchar_t* c = mode; *c != 0 && *c != L','; ++c) {
    if (*c == L'+') update = true;
  }
  DWORD access = 0;
  DWORD disposition = 0;
  switch (kind) {
    case L'r':
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case L'w':
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case L'a':
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  // The plus widens the access only; the disposition stays that of the letter, so "r+" still needs
  // an existing file and "w+" still empties one.
  if (update) access = GENERIC_READ | GENERIC_WRITE;

  HANDLE file = CreateFileW(filename, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        errno = EACCES;
        break;
      default:
        errno = EINVAL;
    }
    return nullptr;
  }
  winsim::files::HostPath entry;
  FILE* stream = nullptr;
  if (winsim::files::resolvePath(filename, entry) == NO_ERROR && !entry.host.empty()) {
    // Only the letter and the plus are passed on; 'b' and 't' make no difference to a Linux
    // stream.
    std::string hostMode(1, static_cast<char>(kind));
    if (update) hostMode += '+';
    stream = std::fopen(entry.host.c_str(), hostMode.c_str());
  } else {
    errno = EINVAL;
  }
  CloseHandle(file);
  return stream;
}
