// The long-path helpers: resolving any path to its "\\?\" long form, taking paths apart and comparing
// them, and attribute reads and folder creation that grant themselves access and retry.
#pragma once

#include <windows.h>

#include <string>

#include "base/fs/equalnocase.h"

// Length of path once trailing "\" and "\." are dropped (never below 1 for a non-empty path).
std::size_t trimmedPathLength(const std::wstring& path);
std::wstring trimTrailingBackslashes(const std::wstring& path);
std::wstring stripTrailingDots(const std::wstring& path);

bool hasLongPathPrefix(const std::wstring& path);
// Without a leading "\\?\": the form every path takes in a message.
std::wstring stripLongPathPrefix(const std::wstring& path);
// Without a leading "\\?\" or "\??\" (the native form of reparse data).
std::wstring stripPathPrefix(const std::wstring& path);
bool endsWithBackslash(const std::wstring& path);

// The first min(length a, length b) units equal after RtlUpcaseUnicodeChar.
bool prefixEqualNoCase(std::wstring_view a, std::wstring_view b);
// Every unit through the runtime library's towlower.
std::wstring toLower(const std::wstring& text);
std::wstring toLower(const wchar_t* text);

// The process's current directory with "\" separators; raises "Unable to get current directory".
std::wstring currentDirectory();
std::wstring currentDirectoryLong();

// The normalised long form of path against base (an empty base is the current directory):
// "\\?\" + drive + components without "." and ".."; a path starting with two backslashes keeps its
// form; CONIN$ and CONOUT$ with an empty base stay as they are. Raises "Empty input path" (87) and
// "Invalid input path (%s) + (%s)" (code 0) for ".." above the root.
std::wstring resolvePath(const std::wstring& base, const std::wstring& path);
std::wstring absolutePath(const std::wstring& path);
// The parent folder of the resolved path, empty for a drive root.
std::wstring parentPath(const std::wstring& path, bool stripPrefix = false);
// True when path is root or lies below it.
bool isPathUnder(const std::wstring& root, const std::wstring& path);

// Component-wise, without resolving: 0 the same, 1 second is an ancestor of first, 2 second lies
// below first, 3 neither contains the other.
int comparePaths(const std::wstring& first, const std::wstring& second);

// grantSelfAccess on the path as a file object: false when it is refused with
// RunTime::AccessDeniedException; other failures pass through.
bool tryGrantSelfAccess(const std::wstring& path, DWORD mask);

// Attribute reads with self-repair: an access-denied read grants GENERIC_ALL and reads again, at
// most count times (count <= 1: once). pathAttributesIfAny answers INVALID_FILE_ATTRIBUTES for a
// missing entry or one that stays refused; pathAttributes raises instead.
DWORD pathAttributesIfAny(const std::wstring& base, const std::wstring& path, int count);
DWORD pathAttributes(const std::wstring& base, const std::wstring& path, int count);
bool pathExists(const std::wstring& path);
bool isDirectory(const std::wstring& path);

// CreateDirectoryW with self-repair on the parent folder, at most count attempts.
void createDirectory(const std::wstring& base, const std::wstring& path, LPSECURITY_ATTRIBUTES security, int count);
// The folder and its missing ancestors; raises "Unable to create %s" unless the folder exists after.
void createDirectories(const std::wstring& path, LPSECURITY_ATTRIBUTES security, int count);
