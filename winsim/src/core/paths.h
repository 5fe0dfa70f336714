// Where Windows paths live on Linux: drive letters are folders drives/<letter> of the machine
// directory, except Z:, which is the Linux root (internal to winsim).
#pragma once

#include <string>
#include <string_view>

namespace winsim {

// The Linux path of a Windows path. "X:\..." (also with "/" and the "\\?\" prefix) maps to the
// drive's folder; a path without a drive stays relative, with "\" turned into "/". Empty when the
// path cannot be mapped (UNC names, a bad drive letter).
std::string windowsToLinuxPath(std::wstring_view path);

// The Windows path of an absolute Linux path: a path inside a drive folder of the machine shows
// on that drive, any other on Z:. A relative path is made absolute against the current directory.
std::wstring linuxToWindowsPath(std::string_view path);

} // namespace winsim
