// Mapping between Windows paths and the Linux paths that hold them.
#include "core/paths.h"

#include "core/kernel.h"
#include "core/text.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace winsim {
namespace {

// The machine's drives folder as an absolute path ending in "/", or empty without a machine. A
// program may look at paths before its machine is named, so only a found folder is kept.
std::string drivesFolder() {
  static std::mutex lock;
  static std::string folder;
  std::lock_guard<std::mutex> guard(lock);
  if (!folder.empty()) return folder;
  std::string root = machineRootOrEmpty();
  if (root.empty()) return {};
  std::error_code ec;
  // Resolving symbolic links and relative parts gives one fixed spelling of the folder, which
  // `linuxToWindowsPath` compares as a plain text prefix. If that fails, the root is used as it
  // was given.
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(root, ec), ec);
  std::string text = (ec ? std::filesystem::path(root) : p).string();
  if (text.empty() || text.back() != '/') text.push_back('/');
  folder = text + "drives/";
  return folder;
}

// Replacing single bytes after the conversion works because in UTF-8 a backslash byte is never
// part of a longer sequence.
std::string slashes(std::wstring_view rest) {
  std::string out = utf16ToUtf8(rest);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

} // namespace

// Z: stands for the Linux root and every other letter for a folder under `drives/`, so Z:\tmp is
// /tmp and C:\a\b ends in drives/c/a/b. An empty result means no mapping: a network path, a drive
// that is not a letter, or a lettered drive without a machine.
std::string windowsToLinuxPath(std::wstring_view path) {
  if (path.size() >= 4 && (path.substr(0, 4) == L"\\\\?\\" || path.substr(0, 4) == L"\\??\\")) {
    path.remove_prefix(4);
    if (path.size() >= 4 && (path[0] == L'U' || path[0] == L'u') && path.substr(1, 3) == L"NC\\") return {};
  }
  if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/')) {
    return {};
  }
  if (path.size() >= 2 && path[1] == L':') {
    wchar_t letter = path[0];
    if (letter >= L'A' && letter <= L'Z') letter = static_cast<wchar_t>(letter - L'A' + L'a');
    if (letter < L'a' || letter > L'z') return {};
    std::wstring_view rest = path.substr(2);
    while (!rest.empty() && (rest.front() == L'\\' || rest.front() == L'/')) rest.remove_prefix(1);
    if (letter == L'z') return "/" + slashes(rest);
    const std::string drives = drivesFolder();
    if (drives.empty()) return {};
    std::string out = drives;
    out.push_back(static_cast<char>(letter));
    if (!rest.empty()) out += "/" + slashes(rest);
    return out;
  }
  // Without a drive only the separators change, so a relative path stays relative to the current
  // directory.
  return slashes(path);
}

std::wstring linuxToWindowsPath(std::string_view path) {
  std::string absolute(path);
  // A relative path is joined to the current directory, and an empty one means that directory
  // itself. If `getcwd` fails, the text is used as it came.
  if (absolute.empty() || absolute.front() != '/') {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) != nullptr) {
      absolute = std::string(buffer) + (absolute.empty() ? "" : "/" + absolute);
    }
  }
  const std::string drives = drivesFolder();
  std::wstring out;
  std::string_view rest = absolute;
  // The letter must be the whole folder name: drives/c and drives/c/x belong to C:, while
  // drives/cat falls through to Z:. The size test comes first so that the letter's index exists.
  if (!drives.empty() && absolute.size() > drives.size() && absolute.compare(0, drives.size(), drives) == 0 &&
      absolute[drives.size()] >= 'a' && absolute[drives.size()] <= 'z' &&
      (absolute.size() == drives.size() + 1 || absolute[drives.size() + 1] == '/')) {
    out.push_back(static_cast<wchar_t>(absolute[drives.size()] - 'a' + 'A'));
    out += L":\\";
    rest = std::string_view(absolute).substr(drives.size() + 1);
  } else {
    out = L"Z:\\";
  }
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::wstring tail = utf8ToUtf16(rest);
  for (wchar_t& c : tail) {
    if (c == L'/') c = L'\\';
  }
  return out + tail;
}

} // namespace winsim
