// The machine's fixed folders and the profile folder of the calling thread's user (internal to
// winsim).
#pragma once

#include <string>

namespace winsim::folders {

const std::wstring& windowsFolder();     // C:\Windows
const std::wstring& systemFolder();      // C:\Windows\system32, as a 32-bit process names it
const std::wstring& systemWow64Folder(); // C:\Windows\SysWOW64
const std::wstring& profilesFolder();    // C:\Users
// The profile folder of the current token's user (thread token, else process token).
std::wstring currentUserProfile();

} // namespace winsim::folders
