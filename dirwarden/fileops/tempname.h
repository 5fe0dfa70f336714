// Temporary names in a folder: tempNameFor and makeTempName.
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
