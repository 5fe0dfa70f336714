// The ordinary file-system wrappers on plain Win32 paths, failing as vosexception: existence
// tests, folder creation, attributes and renames.
#pragma once

#include <windows.h>

#include <string>

// True when the entry's attributes can be read (and then *isDirectory, when given, tells whether it
// is a folder); false for a missing file or path. Other errors raise.
bool fileExist(const wchar_t* path, bool* isDirectory = nullptr);
bool fileExist(const std::wstring& path, bool* isDirectory = nullptr);
// False for an empty path without asking the system; *isFile is true unless the path is a folder.
bool checkFileExist(const std::wstring& path, bool* isFile);

void makeDir(const std::wstring& path, LPSECURITY_ATTRIBUTES security);
// The folder and its missing ancestors. A folder already there is success; a file of that name fails
// as CreateDirectoryW does.
void makeDirs(const std::wstring& path, LPSECURITY_ATTRIBUTES security);

DWORD getFileAttributes(const std::wstring& path);
void setFileAttributes(const std::wstring& path, DWORD attributes);
void renameFile(const std::wstring& from, const std::wstring& to);
