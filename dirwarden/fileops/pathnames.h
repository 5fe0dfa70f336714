// The long and short forms of an existing path, and the root of the volume that really holds a
// path, following the first junction on the way up.
#pragma once

#include <string>

// Whether the "\\?\" path, without its prefix, names the same entry: short enough, not UNC, and no
// component that Win32 normalisation would change (a trailing "." or blank). The name queries ask
// in that plain form where they can, because some implementations take a "\\?\" path for a UNC
// name and hand it back unchanged, missing or not and with its short names.
bool plainFormNamesTheSame(const std::wstring& path);

// The long form of resolvePath(base, path) in the "\\?\" form without trailing "\" (a volume root
// keeps one). A missing path raises RunTime::PathNotFoundException ("Unable to get a long path for
// (%s)").
std::wstring longPathName(const std::wstring& base, const std::wstring& path);
std::wstring longPathName(const std::wstring& path);

// The same with the 8.3 form ("Unable to get a short path for (%s)").
std::wstring shortPathName(const std::wstring& base, const std::wstring& path);
std::wstring shortPathName(const std::wstring& path);

// The root, with one trailing "\", of the volume that holds the path or its nearest existing
// ancestor. With the panel's "CheckVolumeName" set (the default) the first junction met on the way
// up is followed; with it 0 the root is read from the path's text. Raises "Recursive reparse point
// path (%s)" for a junction that leads back to where the walk started.
std::wstring volumeRoot(const std::wstring& base, const std::wstring& path);
std::wstring volumeRoot(const std::wstring& path);
