// The allowed-path gate.
#include "dirwarden/fileops/allowedpaths.h"
#include "dirwarden/fileops/pathnames.h"

#include "base/fs/equalnocase.h"
#include "base/fs/findfile.h"
#include "base/fs/longpath.h"
#include "base/ipc/tarvosrvclient.h"
#include "base/runtime/codepage.h"
#include "base/runtime/envvar.h"
#include "base/runtime/raise.h"
#include "base/runtime/runtimeerrors.h"
#include "base/runtime/stringutils.h"
#include "base/runtime/systemfacts.h"

#include <windows.h>

namespace {

// Decides whether a path lies inside the panel's allowed roots by comparing long forms, so that
// short names and relative spellings are judged by the folder they reach. checkPathAllowed is the
// gate: it refuses reserved device names, reduces the path to its nearest existing ancestor, then
// looks for an allowed root above it that no exclusion overrides. The root lists come from
// collectProductPaths, which the caller runs beforehand. Both long-form functions rest on
// longForm, which climbs towards the volume root while names are missing and lists the ancestors
// when access is denied.
const wchar_t* const kReservedNames[] = {L"CON",  L"PRN",  L"AUX",  L"CLOCK$", L"NUL",  L"COM1", L"COM2", L"COM3",
                                         L"COM4", L"COM5", L"COM6", L"COM7",   L"COM8", L"COM9", L"LPT1", L"LPT2",
                                         L"LPT3", L"LPT4", L"LPT5", L"LPT6",   L"LPT7", L"LPT8", L"LPT9"};

// GetLongPathNameW keeps refusing a folder the administrator may not list even after the ancestors
// were walked; past this many walks the path is reported instead of asked forever.
constexpr int kAccessDeniedRetries = 3;

std::size_t prefixLength(const std::wstring& path) {
  return hasLongPathPrefix(path) ? 4 : 0;
}

// Trims before adding, so "C:", "C:\" and "C:\\" all end in exactly one separator.
std::wstring withOneTrailingBackslash(const std::wstring& path) {
  return trimTrailingBackslashes(path) + L'\\';
}

// Existing folders are asked with their trailing "\" as the check has always asked them.
std::wstring asQueried(const std::wstring& path) {
  if (!endsWithBackslash(path) && isDirectory(path)) return path + L'\\';
  return path;
}

// The last component of a resolved path (without trailing separators).
std::wstring lastComponent(const std::wstring& path) {
  const std::wstring trimmed = trimTrailingBackslashes(path);
  const std::size_t slash = trimmed.find_last_of(L'\\');
  return slash == std::wstring::npos ? trimmed : trimmed.substr(slash + 1);
}

DWORD getLongPathName(const std::wstring& path, std::wstring* out);

// The long form of the path or of its nearest existing ancestor; the components given up on the
// way, when asked for, go to missing ("a\b" for two of them).
std::wstring longForm(const std::wstring& base, const std::wstring& path, std::wstring* missing) {
  // With only "C:\a" existing, "C:\a\b\c" fails twice: missing becomes "c", then "b\c", and the
  // result is "C:\a". A volume root is returned before any query and keeps its "\", the one result
  // that ends in a separator.
  std::wstring p = resolvePath(base, path);
  if (isVolumeRootPath(std::wstring(), p)) return withOneTrailingBackslash(p);
  p = asQueried(p);
  int deniedWalks = 0;
  DWORD length = getLongPathName(p, nullptr);
  while (length == 0) {
    const DWORD code = GetLastError();
    // Access denied does not mean missing, so the climb stays where it is; moving up here would
    // judge the parent in place of the path. The count covers the whole climb and is not reset per
    // folder: three walks are made, and the fourth refusal raises.
    if (code == ERROR_ACCESS_DENIED) {
      if (++deniedWalks > kAccessDeniedRetries) {
        raiseError(L"Unable to get a long path for allow path checking for the path (%s)", code,
                   stripLongPathPrefix(p).c_str());
      }
      listAncestors(std::wstring(), p);
    } else {
      const std::wstring parent = parentPath(p);
      if (parent.empty()) {
        raiseError(L"Unable to get a long path for allow path checking for the path (%s)", code,
                   stripLongPathPrefix(p).c_str());
      }
      if (missing != nullptr) {
        // The climb meets the deepest name first, so each further name goes in front of those
        // already gathered.
        const std::wstring name = lastComponent(p);
        *missing = missing->empty() ? name : name + L'\\' + *missing;
      }
      p = parent;
      if (isVolumeRootPath(std::wstring(), p)) return withOneTrailingBackslash(p);
      p = asQueried(p);
    }
    length = getLongPathName(p, nullptr);
  }
  std::wstring found;
  // The loop asked only for the length. This second query fetches the text, and it can still fail
  // if the entry goes away in between.
  if (getLongPathName(p, &found) == 0) {
    raiseError(L"Unable to get a long path for allow path checking for the path (%s)", GetLastError(),
               stripLongPathPrefix(p).c_str());
  }
  return trimTrailingBackslashes(found);
}

// GetLongPathNameW, asked in the plain form where that names the same entry; the answer keeps
// the form it was asked in.
DWORD getLongPathName(const std::wstring& path, std::wstring* out) {
  const bool plain = plainFormNamesTheSame(path);
  const wchar_t* query = path.c_str() + (plain ? 4 : 0);
  if (out == nullptr) return GetLongPathNameW(query, nullptr, 0);
  // Without room the API returns the size including the terminator, on success the length without
  // it: "C:\ab" gives 6, then 5. An answer of 6 or more the second time means the name grew
  // between the calls. The error is then set by hand, because callers read GetLastError after a 0.
  const DWORD length = GetLongPathNameW(query, nullptr, 0);
  if (length == 0) return 0;
  std::wstring buffer(length, L'\0');
  const DWORD written = GetLongPathNameW(query, buffer.data(), length);
  if (written == 0) return 0;
  if (written >= length) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  buffer.resize(written);
  *out = plain ? L"\\\\?\\" + buffer : buffer;
  return written;
}

[[noreturn]] void raiseNotAllowed(const std::wstring& longPath) {
  throw RunTime::NotAllowedException(L"%s: Path is not allowed", stripLongPathPrefix(longPath).c_str());
}

} // namespace

void collectProductPaths(std::vector<std::wstring>& allowed, std::vector<std::wstring>& excluded) {
  TarvoSrvClient& service = TarvoSrvClient::getInstance();
  // Trailing separators go first because subfolder names are appended with their own "\".
  const std::wstring productRoot = removeTrailingSlashes(service.getString(L"PRODUCT_ROOT_D"));
  allowed.push_back(productRoot);
  excluded.push_back(productRoot + L"\\admin\\bin");
  allowed.push_back(productRoot + L"\\tmp");
  allowed.push_back(removeTrailingSlashes(service.getString(L"PRODUCT_DATA_D")) + L"\\var");
  // These settings are optional: an empty value adds no root.
  for (const wchar_t* name : {L"HTTPD_VHOSTS_D", L"CATALINA_HOME", L"DUMP_D"}) {
    const std::wstring value = removeTrailingSlashes(service.getString(name));
    if (!value.empty()) allowed.push_back(value);
  }
  const std::wstring frontPage = removeTrailingSlashes(normalizePath(service.componentInfo(L"frontpage", 2)));
  if (!frontPage.empty()) allowed.push_back(frontPage);
  for (const std::wstring& temporary : {tempPath(), getEnvVariable(L"tmp"), getEnvVariable(L"temp")}) {
    if (!temporary.empty()) allowed.push_back(temporary);
  }
}

// Only the path is resolved against base; roots and exclusions must be complete by themselves.
// Exclusions are tested once a root matches and win over it, so the order of the allowed list does
// not change the outcome.
void checkPathAllowed(const std::vector<std::wstring>& allowed, const std::vector<std::wstring>& excluded,
                      const std::wstring& base, const std::wstring& path) {
  checkReservedNames(base, path);
  const std::wstring p = longPathForCheck(base, path);
  for (const std::wstring& root : allowed) {
    // A root that does not exist stands for itself, never for the ancestor that does.
    if (!isPathUnder(fullLongPathForCheck(std::wstring(), root), p)) continue;
    for (const std::wstring& exclusion : excluded) {
      if (isPathUnder(fullLongPathForCheck(std::wstring(), exclusion), p)) raiseNotAllowed(p);
    }
    return;
  }
  raiseNotAllowed(p);
}

void checkReservedNames(const std::wstring& base, const std::wstring& path) {
  const std::wstring p = resolvePath(base, path);
  std::size_t start = prefixLength(p);
  while (start <= p.size()) {
    std::size_t end = p.find(L'\\', start);
    if (end == std::wstring::npos) end = p.size();
    const std::wstring_view component(p.data() + start, end - start);
    // The extension does not matter: "nul.txt" and "COM1.tar.gz" are refused, while "console"
    // passes because the whole stem must match.
    const std::wstring_view stem = component.substr(0, component.find(L'.'));
    for (const wchar_t* reserved : kReservedNames) {
      if (equalNoCase(stem, reserved)) {
        throw RunTime::InvalidPathException(cstr(
            stripLongPathPrefix(p) + L": contains reserved device names that cannot be used as the name of a file.",
            CP_ACP));
      }
    }
    start = end + 1;
  }
}

std::wstring longPathForCheck(const std::wstring& base, const std::wstring& path) {
  return longForm(base, path, nullptr);
}

std::wstring fullLongPathForCheck(const std::wstring& base, const std::wstring& path) {
  std::wstring missing;
  const std::wstring existing = longForm(base, path, &missing);
  // A volume root already ends in "\", so "C:\" and "a\b" join without a second separator.
  if (missing.empty()) return existing;
  return endsWithBackslash(existing) ? existing + missing : existing + L'\\' + missing;
}

bool isVolumeRootPath(const std::wstring& base, const std::wstring& path) {
  const std::wstring p = resolvePath(base, path);
  const std::size_t slash = p.find(L'\\', prefixLength(p));
  // A separator before the trimmed end means a further component follows, as in "C:\a"; the one
  // closing "C:\" does not count.
  if (slash != std::wstring::npos && slash < trimmedPathLength(p)) return false;
  // Keeps Windows from showing a dialog for a drive without a medium. The mode belongs to the
  // whole process, so it is put back, and the error code is read before that call can change it.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  const BOOL ok =
      GetVolumeInformationW(withOneTrailingBackslash(p).c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
  const DWORD code = ok ? NO_ERROR : GetLastError();
  SetErrorMode(previous);
  // Only an invalid name proves that this is no drive; other failures, such as a drive that is not
  // ready, still count as a root.
  return ok || code != ERROR_INVALID_NAME;
}

void listAncestors(const std::wstring& base, const std::wstring& path) {
  const std::wstring p = resolvePath(base, path);
  std::size_t index = prefixLength(p);
  for (;;) {
    const std::size_t slash = p.find(L'\\', index);
    std::wstring folder = p.substr(0, slash);
    // "\\?\C:" is six characters long and names the volume device; the added "\" makes it the root
    // folder, which can be listed.
    if (folder.size() == 6 && folder[5] == L':') folder += L'\\';
    WIN32_FIND_DATAW data;
    HANDLE find = findFirstFile(folder, L"*.*", data, false);
    if (find == INVALID_HANDLE_VALUE) return;
    closeFindHandle(find);
    if (slash == std::wstring::npos) return;
    index = slash + 1;
  }
}

void checkDestinationNotUnderSource(const std::wstring& source, const std::wstring& destination) {
  // The destination often does not exist yet, so the missing names must be kept: for "C:\a" copied
  // to a new "C:\a\b", the nearest existing ancestor would be "C:\a" on both sides and the nesting
  // would go unseen.
  if (comparePaths(fullLongPathForCheck(std::wstring(), source), fullLongPathForCheck(std::wstring(), destination)) ==
      2) {
    raiseError(L"Unable to copy from %s to %s. The destination is sub path of the source path.", ERROR_BAD_PATHNAME,
               source.c_str(), destination.c_str());
  }
}

bool isMetadataPresent(const std::wstring&) {
  return false;
}
