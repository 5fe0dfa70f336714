// Temporary names in a folder, and moving or copying an entry to one.
#pragma once

#include <string>

// "{" + prefix + "-" + guid + "}", or "{" + guid + "}" for an empty prefix, after the prefix has lost
// its trailing backslashes. A prefix that could leave the folder or name a stream (a path
// separator, ":" or "..") raises "Invalid temporary name prefix (%s)".
std::wstring tempNameFor(const std::wstring& prefix, const std::wstring& guid);

// A full path in the folder (resolved, with "\\?\" when the folder has it) under a temporary name
// built from a new sequential GUID that named nothing when it was tested; at most attempts
// candidates (0 counts as 1). Raises "Unable to create temporary name in (%s)" when all are taken.
std::wstring makeTempName(const std::wstring& folder, const std::wstring& prefix, int attempts);

// Moves resolvePath(base, source) into folder under a fresh temporary name (MOVEFILE_COPY_ALLOWED),
// trying another name when one is taken and repairing an access denial; at most attempts + 1
// moves. Returns the new full path; raises "Unable to move (%s) to (%s)".
std::wstring moveToTempName(const std::wstring& base, const std::wstring& source, const std::wstring& folder,
                            const std::wstring& prefix, int attempts);

// Creates a new file in folder under a fresh temporary name and copies the source onto it; returns
// its full path. Raises "Unable to copy (%s) to (%s)" when every name was taken meanwhile.
std::wstring copyToTempName(const std::wstring& base, const std::wstring& source, const std::wstring& folder,
                            const std::wstring& prefix, int attempts);
