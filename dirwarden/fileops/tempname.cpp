// Temporary names: the prefix is checked once, before any GUID is made.
#include "dirwarden/fileops/tempname.h"

#include "base/fs/filesize.h"
#include "base/fs/longpath.h"
#include "base/runtime/guid.h"
#include "base/runtime/raise.h"

#include <windows.h>

namespace {

std::wstring trimmedPrefix(const std::wstring& prefix) {
  std::wstring trimmed = prefix;
  while (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
  // The name must stay one component of the folder: no separator, no stream and no way up.
  if (trimmed.find_first_of(L"\\/:") != std::wstring::npos || trimmed.find(L"..") != std::wstring::npos) {
    raiseError(L"Invalid temporary name prefix (%s)", 0, prefix.c_str());
  }
  return trimmed;
}

std::wstring joined(const std::wstring& prefix, const std::wstring& guid) {
  return prefix.empty() ? L"{" + guid + L"}" : L"{" + prefix + L"-" + guid + L"}";
}

} // namespace

std::wstring tempNameFor(const std::wstring& prefix, const std::wstring& guid) {
  return joined(trimmedPrefix(prefix), guid);
}

std::wstring makeTempName(const std::wstring& folder, const std::wstring& prefix, int attempts) {
  const std::wstring name = trimmedPrefix(prefix);
  const std::wstring resolved = withTrailingBackslash(resolvePath(std::wstring(), folder));
  const int tries = attempts < 1 ? 1 : attempts;
  for (int i = 0; i < tries; ++i) {
    std::wstring candidate = resolved + joined(name, guidString(false));
    if (pathAttributesIfAny(std::wstring(), candidate, 15) == INVALID_FILE_ATTRIBUTES) return candidate;
  }
  raiseError(L"Unable to create temporary name in (%s)", 0, stripLongPathPrefix(resolved).c_str());
}
