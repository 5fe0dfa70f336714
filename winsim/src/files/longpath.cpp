// Long and short forms of existing paths: each component replaced by its stored or 8.3 name.
#include "core/text.h"
#include "files/fspath.h"
#include "files/meta.h"
#include "files/names.h"
#include "files/state.h"
#include "shell/resolve.h"

#include <string>

using namespace winsim;
using namespace winsim::files;

namespace {

// The form of an existing path with each component as stored (long) or by its short name,
// keeping the caller's prefix, root and separators; components of dots stay as written.
DWORD convertPath(LPCWSTR path, bool wantShort, std::wstring& out, std::string* host = nullptr) {
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  if (*path == 0) return ERROR_PATH_NOT_FOUND;
  const std::wstring text(path);
  DWORD rc = NO_ERROR;
  // Walk the text as written: each component is looked up by resolving the text up to it.
  std::size_t pos = 0;
  if (text.compare(0, 4, L"\\\\?\\") == 0) pos = 4;
  std::size_t rootEnd = pos;
  if (text.size() >= pos + 2 && text[pos + 1] == L':') {
    rootEnd = pos + 2;
    if (text.size() > rootEnd && (text[rootEnd] == L'\\' || text[rootEnd] == L'/')) ++rootEnd;
  } else if (text.size() > pos && (text[pos] == L'\\' || text[pos] == L'/')) {
    rootEnd = pos + 1;
  }
  out = text.substr(0, rootEnd);
  std::size_t i = rootEnd;
  while (i < text.size()) {
    std::size_t end = text.find_first_of(pos == 4 ? L"\\" : L"\\/", i);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring component = text.substr(i, end - i);
    if (component.empty() || component == L"." || component == L"..") {
      out += component;
    } else {
      HostPath upTo;
      rc = resolvePath(text.substr(0, end).c_str(), upTo);
      if (rc != NO_ERROR) return rc;
      if (!upTo.exists) return ERROR_FILE_NOT_FOUND;
      // A component already of 8.3 form stays as written in the short form and is looked up in
      // the long one (it may be a short name); other components are the reverse.
      std::wstring name = component;
      if (wantShort) {
        if (!isShortNameValid(component)) {
          std::wstring s = shortNameOf(upTo.parentHost, utf16ToUtf8(upTo.name));
          name = s.empty() ? upTo.name : s;
        }
      } else if (isShortNameValid(component)) {
        name = upTo.name;
      }
      out += name;
    }
    if (end < text.size()) out.push_back(text[end]);
    i = end + 1;
  }
  // A missing component on the way reads as a missing file; only a file on the way is a bad path.
  HostPath whole;
  rc = resolvePath(path, whole);
  if (rc != NO_ERROR) return rc;
  if (whole.device || !whole.exists) return ERROR_FILE_NOT_FOUND;
  if (host != nullptr) *host = whole.host;
  return NO_ERROR;
}

DWORD answer(const std::wstring& text, LPWSTR buffer, DWORD size) {
  // Too small a buffer: the size needed, terminator included, and nothing written.
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  for (std::size_t k = 0; k < text.size(); ++k) buffer[k] = text[k];
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

} // namespace

namespace winsim {

DWORD resolveStoredCase(const std::wstring& path, ResolvedPath& out) {
  std::wstring text;
  std::string host;
  DWORD rc = convertPath(path.c_str(), false, text, &host);
  if (rc != NO_ERROR) return rc;
  out.windowsPath = text;
  out.hostPath = host;
  return ERROR_SUCCESS;
}

} // namespace winsim

extern "C" {

DWORD WINAPI GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size) {
  std::wstring text;
  if (!succeed(convertPath(shortPath, false, text))) return 0;
  return answer(text, longPath, size);
}

DWORD WINAPI GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size) {
  std::wstring text;
  if (!succeed(convertPath(longPath, true, text))) return 0;
  return answer(text, shortPath, size);
}
}
