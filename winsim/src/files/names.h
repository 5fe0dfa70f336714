// Win32 name rules of the file system: normalisation, device names, 8.3 names, wildcards (internal to winsim).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace winsim::files {

// A path taken apart: its drive and its components, as resolution uses it.
struct ParsedPath {
  wchar_t drive = 0;                    // upper case
  std::vector<std::wstring> components; // below the drive root
  bool trailingSeparator = false;
  bool literal = false;    // a "\\?\" form: no normalisation was applied
  bool device = false;     // a reserved device name (plain forms only)
  std::wstring deviceName; // its upper-case name ("NUL", "COM1" ...)
  std::wstring deviceText; // the same as the caller wrote it
};

// Parses any path; relative forms against the current directory, which only they read. NO_ERROR
// or the Win32 code.
DWORD parsePath(std::wstring_view path, ParsedPath& out);
// "X:\a\b", or "X:\" for the root.
std::wstring joinParsed(const ParsedPath& parsed);

// Whether a name is legal in a folder (no control or reserved characters).
bool legalName(std::wstring_view name);
// The reserved device name of a last component ("nul.txt", "COM1 "), or empty.
std::wstring deviceNameOf(std::wstring_view name);

// Equal without case, by the simple upper-case mapping of each UTF-16 unit.
bool equalNoCase(std::wstring_view a, std::wstring_view b);
std::wstring upperCase(std::wstring_view text);

// Whether a name is a valid 8.3 name already (such a name gets no short name of its own).
bool isShortNameValid(std::wstring_view name);
// Short-name generation: the basis ("LONGFI", ".TXT") of a long name, and the k-th candidate
// (k = 1..4 "LONGFI~k.TXT", then hashed forms "LOxxxx~n.TXT").
struct ShortNameBasis {
  std::wstring base; // cleaned, upper case, up to 8 units
  std::wstring ext;  // cleaned, upper case, up to 3 units, without the dot
  std::wstring full; // the whole cleaned base, for hashing
};
ShortNameBasis shortNameBasis(std::wstring_view longName);
std::wstring shortNameCandidate(const ShortNameBasis& basis, int k, std::wstring_view longName);

// Wildcard match of a find pattern ("*", "?", "*.*", "*.") against a name, without case.
bool matchesPattern(std::wstring_view pattern, std::wstring_view name);
bool hasWildcards(std::wstring_view name);

} // namespace winsim::files
