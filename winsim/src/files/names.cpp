// Win32 name rules: how plain paths are normalised and which names are devices or 8.3 names.
#include "files/names.h"

#include "files/state.h"
#include "strings/casemap.h"

namespace winsim::files {
namespace {

// Turns Win32 path text into a drive and a list of components, and settles the rules for device
// names, 8.3 names and wildcards. parsePath separates literal from plain forms, starts relative
// ones from the current directory, then normalises and checks the components; joinParsed builds
// text from the result. shortNameBasis and shortNameCandidate work as a pair: the first cleans a
// long name once, the second derives numbered candidates from it until the caller finds a free
// one. Apart from reading the current directory, the functions depend only on their arguments.
bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Maps one UTF-16 unit to one unit, so upper-casing keeps a name's length and positions.
wchar_t upper(wchar_t c) {
  return static_cast<wchar_t>(simpleUpper(static_cast<char16_t>(c)));
}

bool isLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Components of text split at separators (both kinds when plain), empty ones kept as empty.
std::vector<std::wstring_view> splitComponents(std::wstring_view text, bool bothSeparators) {
  // The parts are views into text, which must outlive them. A separator at the end yields a last
  // empty part: "a\b\" gives "a", "b" and "".
  std::vector<std::wstring_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == L'\\' || (bothSeparators && text[i] == L'/')) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Plain forms: "." dropped, ".." climbs (never above the root); a component that ends in a period
// loses that one period, and the last one, unless a separator follows it, loses all its trailing
// periods and spaces.
void appendNormalised(std::vector<std::wstring>& components, std::wstring_view text) {
  const std::vector<std::wstring_view> parts = splitComponents(text, true);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::wstring_view part = parts[i];
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      // components may already hold the current directory, so ".." climbs through that as well:
      // "..\x" in C:\a\b gives C:\a\x.
      if (!components.empty()) components.pop_back();
      continue;
    }
    // In "dir..\f.. " the first part becomes "dir." and the last "f". After a closing separator
    // the last part is the empty one, so the name before it falls under the one-period rule.
    if (i + 1 == parts.size()) {
      while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.remove_suffix(1);
    } else if (part.back() == L'.') {
      part.remove_suffix(1);
    }
    // A last part made only of periods and spaces, such as "...", vanishes here.
    if (part.empty()) continue;
    components.emplace_back(part);
  }
}

// The current directory's components, already normalised (and maybe reached through "\\?\").
void appendStored(std::vector<std::wstring>& components, std::wstring_view text) {
  // No trimming here: a folder entered through "\\?\" may really be named "dir.", and losing the
  // period would point elsewhere.
  for (std::wstring_view part : splitComponents(text, false)) {
    if (!part.empty()) components.emplace_back(part);
  }
}

constexpr std::wstring_view kShortNameExtras = L"$%'-_@~`!(){}^#&";

// Letters are ASCII only and lower case passes. Spaces and periods fail, which is how
// isShortNameValid turns down a second period.
bool shortNameChar(wchar_t c) {
  if (c >= L'0' && c <= L'9') return true;
  if (isLetter(c)) return true;
  return kShortNameExtras.find(c) != std::wstring_view::npos;
}

} // namespace

bool equalNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::wstring upperCase(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = upper(c);
  return out;
}

bool legalName(std::wstring_view name) {
  for (wchar_t c : name) {
    if (c < 32 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' || c == L'*' ||
        c == L'/' || c == L'\\') {
      return false;
    }
  }
  return true;
}

// Only the part before the first period counts, less trailing spaces and colons: "nul.txt" gives
// NUL and "con:" gives CON, while COM0 and COM10 are ordinary names.
std::wstring deviceNameOf(std::wstring_view name) {
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && (base.back() == L' ' || base.back() == L':')) base.remove_suffix(1);
  std::wstring up = upperCase(base);
  if (up == L"CON" || up == L"NUL" || up == L"AUX" || up == L"PRN") return up;
  if (up.size() == 4 && (up.compare(0, 3, L"COM") == 0 || up.compare(0, 3, L"LPT") == 0) && up[3] >= L'1' &&
      up[3] <= L'9') {
    return up;
  }
  return {};
}

DWORD parsePath(std::wstring_view path, ParsedPath& out) {
  out = ParsedPath();
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') &&
      path[3] == L'\\') {
    const bool literal = path[2] == L'?';
    std::wstring_view rest = path.substr(4);
    if (rest.size() >= 4 && equalNoCase(rest.substr(0, 4), L"UNC\\")) return ERROR_BAD_NETPATH;
    if (rest.size() < 2 || !isLetter(rest[0]) || rest[1] != L':') return ERROR_PATH_NOT_FOUND;
    // After "\\.\" a drive path follows the plain rules, so "\\.\C:\a\..\b" is C:\b. This recurses
    // once at most, as rest now starts with a letter and a colon.
    if (!literal) return parsePath(rest, out);
    out.literal = true;
    out.drive = upper(rest[0]);
    rest.remove_prefix(2);
    if (rest.empty()) return NO_ERROR;
    if (rest[0] != L'\\') return ERROR_INVALID_NAME;
    rest.remove_prefix(1);
    if (rest.empty()) return NO_ERROR;
    // Just one closing separator is taken off; a second leaves an empty part, which the loop
    // rejects.
    if (rest.back() == L'\\') {
      out.trailingSeparator = true;
      rest.remove_suffix(1);
    }
    for (std::wstring_view part : splitComponents(rest, false)) {
      // "/" is no separator in the literal form, so it stays inside a part and legalName refuses
      // it.
      if (part.empty() || part == L"." || part == L".." || !legalName(part)) return ERROR_INVALID_NAME;
      out.components.emplace_back(part);
    }
    return NO_ERROR;
  }
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return ERROR_BAD_NETPATH;

  ParsedPath base;
  std::wstring_view rest;
  if (path.size() >= 2 && path[1] == L':') {
    if (!isLetter(path[0])) return ERROR_INVALID_NAME;
    out.drive = upper(path[0]);
    rest = path.substr(2);
    const std::wstring cwd = (rest.empty() || !isSeparator(rest[0])) ? currentDirectory() : std::wstring();
    // "C:x" continues the current directory when it is on that drive, else the drive's root.
    if ((rest.empty() || !isSeparator(rest[0])) && !cwd.empty() && upper(cwd[0]) == out.drive) {
      // Skips the "C:" of the current directory; the empty part before the first separator is
      // dropped by appendStored.
      appendStored(out.components, std::wstring_view(cwd).substr(2));
    }
  } else {
    const std::wstring cwd = currentDirectory();
    if (cwd.size() < 2) return ERROR_PATH_NOT_FOUND;
    out.drive = upper(cwd[0]);
    rest = path;
    // "\x" takes only the drive from the current directory, "x" its folders too.
    if (!isSeparator(path[0])) appendStored(out.components, std::wstring_view(cwd).substr(2));
  }
  // Read from the caller's text, because normalising drops the empty last part that shows it.
  out.trailingSeparator = !rest.empty() && isSeparator(rest.back());
  appendNormalised(out.components, rest);
  if (!out.components.empty()) {
    // Comes before the legalName check, which would refuse the colon in "CON:". Only the last
    // component is tested, so "C:\dir\nul" is a device too.
    std::wstring device = deviceNameOf(out.components.back());
    if (!device.empty()) {
      out.device = true;
      out.deviceName = device;
      // The device name is a prefix of the component, so this cut keeps the caller's case:
      // "nul.txt" gives "nul".
      out.deviceText = out.components.back().substr(0, device.size());
      return NO_ERROR;
    }
  }
  for (const auto& c : out.components) {
    if (!legalName(c)) return ERROR_INVALID_NAME;
  }
  return NO_ERROR;
}

// A drive root keeps its separator ("C:\"); other paths end without one, even if the caller wrote
// it. The "\\?\" prefix is not restored.
std::wstring joinParsed(const ParsedPath& parsed) {
  if (parsed.device) return L"\\\\.\\" + parsed.deviceText;
  std::wstring out;
  out.push_back(parsed.drive);
  out += L":\\";
  for (std::size_t i = 0; i < parsed.components.size(); ++i) {
    if (i != 0) out.push_back(L'\\');
    out += parsed.components[i];
  }
  return out;
}

// Splits at the first period: "readme.txt" passes; ".git" (empty base), "file." (empty extension),
// "a.html" (four letters) and "a.b.c" (period within the extension) fail.
bool isShortNameValid(std::wstring_view name) {
  if (name == L"." || name == L"..") return true;
  std::size_t dot = name.find(L'.');
  std::wstring_view base = name.substr(0, dot);
  std::wstring_view ext = dot == std::wstring_view::npos ? std::wstring_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::wstring_view::npos && ext.empty()) return false;
  for (wchar_t c : base) {
    if (!shortNameChar(c)) return false;
  }
  for (wchar_t c : ext) {
    if (!shortNameChar(c)) return false;
  }
  return true;
}

// Leading periods go first, so ".gitignore" has the base GITIGNOR and no extension. The split is
// at the last period: "archive.tar.gz" gives ARCHIVET and GZ. Characters not allowed in 8.3 names
// become "_", so "a+b.html" gives A_B and HTM.
ShortNameBasis shortNameBasis(std::wstring_view longName) {
  std::wstring_view name = longName;
  while (!name.empty() && name.front() == L'.') name.remove_prefix(1);
  std::size_t dot = name.rfind(L'.');
  std::wstring_view base = dot == std::wstring_view::npos ? name : name.substr(0, dot);
  std::wstring_view ext = dot == std::wstring_view::npos ? std::wstring_view() : name.substr(dot + 1);
  auto clean = [](std::wstring_view text) {
    std::wstring out;
    for (wchar_t c : text) {
      if (c == L' ' || c == L'.') continue;
      wchar_t u = upper(c);
      out.push_back(shortNameChar(u) ? u : L'_');
    }
    return out;
  };
  ShortNameBasis basis;
  basis.full = clean(base);
  basis.base = basis.full.substr(0, 8);
  basis.ext = clean(ext).substr(0, 3);
  return basis;
}

// k runs from 1 to 13; beyond that the last character would no longer be a digit. Both forms fit 8
// characters: 6 + 2 for k up to 4, then 2 + 4 + 2.
std::wstring shortNameCandidate(const ShortNameBasis& basis, int k, std::wstring_view longName) {
  std::wstring stem;
  if (k <= 4) {
    stem = basis.base.substr(0, 6) + L"~" + static_cast<wchar_t>(L'0' + k);
  } else {
    // Past four collisions the stem carries a hash of the long name, as on NTFS.
    std::uint32_t h = 2166136261u;
    for (wchar_t c : longName) {
      h ^= static_cast<std::uint16_t>(upper(c));
      h *= 16777619u;
    }
    static const wchar_t digits[] = L"0123456789ABCDEF";
    stem = basis.base.substr(0, 2);
    // The low 16 bits, highest digit first: 0x1234ABCD gives "ABCD". The hash is the same for each
    // k, so the number after "~" separates names whose hashes agree.
    for (int i = 3; i >= 0; --i) stem.push_back(digits[(h >> (i * 4)) & 0xF]);
    stem += L"~" + std::wstring(1, static_cast<wchar_t>(L'0' + (k - 4)));
  }
  return basis.ext.empty() ? stem : stem + L"." + basis.ext;
}

// legalName refuses each of these characters, so a legal name is never taken for a pattern.
bool hasWildcards(std::wstring_view name) {
  return name.find_first_of(L"*?<>\"") != std::wstring_view::npos;
}

namespace {

// Without recursion: on a mismatch the latest "*" takes one more character and matching resumes
// after it. For "a*c" and "abcc" the star grows from nothing to "b", then to "bc", and the last c
// matches. Earlier stars need no second try, since the latest one can absorb whatever they would
// have.
bool matchFrom(std::wstring_view p, std::wstring_view n) {
  std::size_t pi = 0, ni = 0, starP = std::wstring_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == L'?' || upper(p[pi]) == upper(n[ni]))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == L'*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::wstring_view::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == L'*') ++pi;
  return pi == p.size();
}

} // namespace

// "*.*" matches names without a period as well. The special endings below are tried before the
// plain match, which would demand the period literally.
bool matchesPattern(std::wstring_view pattern, std::wstring_view name) {
  if (pattern == L"*" || pattern == L"*.*") return true;
  // "x*." names the entries without an extension.
  if (pattern.size() >= 2 && pattern.back() == L'.' && pattern[pattern.size() - 2] == L'*') {
    if (name.find(L'.') != std::wstring_view::npos) return false;
    return matchFrom(pattern.substr(0, pattern.size() - 1), name);
  }
  // A trailing ".*" also matches a name without a dot ("readme" for "read*.*").
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == L".*" &&
      name.find(L'.') == std::wstring_view::npos) {
    return matchFrom(pattern.substr(0, pattern.size() - 2), name);
  }
  return matchFrom(pattern, name);
}

} // namespace winsim::files
