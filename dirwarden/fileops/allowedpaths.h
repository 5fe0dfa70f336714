// The allowed-path gate: the panel's root lists, the check of a path against them, the reserved
// device names, and the long forms and ancestor walks the check relies on.
#pragma once

#include <string>
#include <vector>

// Appends the panel's allowed and excluded roots, asked afresh of the panel service.
void collectProductPaths(std::vector<std::wstring>& allowed, std::vector<std::wstring>& excluded);

// Raises RunTime::InvalidPathException for a reserved device name, RunTime::NotAllowedException
// for a path outside every allowed root or inside an excluded one.
void checkPathAllowed(const std::vector<std::wstring>& allowed, const std::vector<std::wstring>& excluded,
                      const std::wstring& base, const std::wstring& path);

// Raises RunTime::InvalidPathException when a component of the resolved path, up to its first
// ".", is a reserved device name (CON, PRN, AUX, CLOCK$, NUL, COM1-9, LPT1-9).
void checkReservedNames(const std::wstring& base, const std::wstring& path);

// The long form of the path, or of its nearest existing ancestor, without trailing "\" (a volume
// root keeps one).
std::wstring longPathForCheck(const std::wstring& base, const std::wstring& path);

// The long form of the nearest existing ancestor followed by the missing components as written:
// what a path that does not exist yet will be once created.
std::wstring fullLongPathForCheck(const std::wstring& base, const std::wstring& path);

// True for a bare drive ("C:", "C:\", with or without "\\?\"), also one without a medium.
bool isVolumeRootPath(const std::wstring& base, const std::wstring& path);

// Opens and closes a find over each ancestor folder of the path in turn, stopping at the first one
// that cannot be listed.
void listAncestors(const std::wstring& base, const std::wstring& path);

// Raises "Unable to copy from %s to %s. The destination is sub path of the source path." (code
// 161) when the destination lies strictly below the source, comparing the full long forms so that
// no relative, "..", short or differently cased spelling can hide it.
void checkDestinationNotUnderSource(const std::wstring& source, const std::wstring& destination);

// Whether security metadata of the hosting security subsystem governs the path. That subsystem
// supplies the real test; until it exists no path is governed by metadata.
bool isMetadataPresent(const std::wstring& path);
