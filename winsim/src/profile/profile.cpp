// Initialisation files: sections and keys compared without case, values trimmed and unquoted,
// the result-size rules of kernel32, files kept in their encoding (ANSI or UTF-16).
#include <windows.h>

#include "core/paths.h"
#include "strings/casemap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace {

using Text = std::wstring;

// Answers the exported profile calls from INI text on disk, keeping nothing in memory between
// calls. A read goes through loadFile: the bytes are decoded, cut into lines and scanned from the
// top for a section header and then a key. A write loads the text in the same way, but under an
// exclusive lock on one open descriptor, then edits the line list and rewrites the whole file in
// the encoding it was found in. The integer call is built on the string call.
enum class Encoding { Ansi, Utf8, Utf16Le, Utf16Be };

struct IniFile {
  Encoding encoding = Encoding::Ansi;
  std::vector<Text> lines;
};

bool isBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

Text trim(const Text& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Maps one UTF-16 unit to one unit, so changing case keeps a string's length; equalNoCase relies
// on this when it rejects unequal sizes first.
wchar_t upper(wchar_t c) {
  return static_cast<wchar_t>(winsim::simpleUpper(static_cast<char16_t>(c)));
}

bool equalNoCase(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The file a profile name stands for: a bare name lives in the Windows folder.
std::string hostPath(const wchar_t* fileName) {
  Text name(fileName);
  // A separator or colon anywhere makes the name a path: app.ini becomes C:\Windows\app.ini, while
  // sub\app.ini and C:app.ini are converted as they stand.
  bool bare = name.find_first_of(L"\\/:") == Text::npos;
  if (bare) name = L"C:\\Windows\\" + name;
  return winsim::windowsToLinuxPath(name);
}

// The byte order mark decides the encoding and is left out of the text; without one the bytes
// count as ANSI. encode puts the same mark back.
Text decode(const std::string& bytes, Encoding& encoding) {
  Text out;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    encoding = Encoding::Utf16Le;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      out.push_back(
          static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return out;
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    encoding = Encoding::Utf16Be;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      out.push_back(
          static_cast<wchar_t>((static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1])));
    }
    return out;
  }
  UINT codePage = CP_ACP;
  std::size_t skip = 0;
  encoding = Encoding::Ansi;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    encoding = Encoding::Utf8;
    codePage = CP_UTF8;
    skip = 3;
  }
  // Nothing follows the mark: MultiByteToWideChar treats a zero length as an error, so empty
  // content is answered before the call.
  if (bytes.size() == skip) return out;
  const char* data = bytes.data() + skip;
  int length = static_cast<int>(bytes.size() - skip);
  int n = MultiByteToWideChar(codePage, 0, data, length, nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(codePage, 0, data, length, out.data(), n);
  return out;
}

std::string encode(const Text& text, Encoding encoding) {
  std::string out;
  switch (encoding) {
    case Encoding::Utf16Le:
      out = "\xFF\xFE";
      for (wchar_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>((c >> 8) & 0xFF));
      }
      return out;
    case Encoding::Utf16Be:
      out = "\xFE\xFF";
      for (wchar_t c : text) {
        out.push_back(static_cast<char>((c >> 8) & 0xFF));
        out.push_back(static_cast<char>(c & 0xFF));
      }
      return out;
    default:
      break;
  }
  UINT codePage = encoding == Encoding::Utf8 ? CP_UTF8 : CP_ACP;
  if (encoding == Encoding::Utf8) out = "\xEF\xBB\xBF";
  if (text.empty()) return out;
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  std::string body(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), body.data(), n, nullptr, nullptr);
  return out + body;
}

std::vector<Text> splitLines(const Text& text) {
  std::vector<Text> lines;
  std::size_t start = 0;
  // A line end at the very end starts no further line: a CR LF b CR LF gives a and b. Otherwise a
  // rewrite, which ends every line with CR LF, would add an empty line each time.
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == Text::npos) end = text.size();
    Text line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A section header's name, when the line is one.
std::optional<Text> sectionName(const Text& line) {
  // Text after the closing bracket is ignored and blanks inside are trimmed: [ Main ] x gives
  // Main. Without a closing bracket the rest of the line is the name.
  Text t = trim(line);
  if (t.empty() || t[0] != L'[') return std::nullopt;
  std::size_t close = t.find(L']');
  return trim(t.substr(1, close == Text::npos ? Text::npos : close - 1));
}

struct KeyLine {
  Text key;
  Text value;
};

// A key line's key and value; comment and empty lines are none.
std::optional<KeyLine> keyLine(const Text& line) {
  Text t = trim(line);
  if (t.empty() || t[0] == L';') return std::nullopt;
  // The first equals sign splits, so a=b=c has the value b=c. A line without one is still a key,
  // with an empty value, since npos takes the whole line.
  std::size_t eq = t.find(L'=');
  KeyLine k;
  k.key = trim(t.substr(0, eq));
  if (eq != Text::npos) {
    k.value = trim(t.substr(eq + 1));
    // One matching pair of quotes goes after trimming, so blanks inside it survive. The size test
    // keeps a lone quote from counting as both ends.
    if (k.value.size() >= 2 && (k.value[0] == L'"' || k.value[0] == L'\'') && k.value.back() == k.value[0]) {
      k.value = k.value.substr(1, k.value.size() - 2);
    }
  }
  return k;
}

// Reads the whole file; false (with the last error set) when it cannot be read.
bool readFile(const std::string& path, std::string& bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(errno == ENOENT    ? ERROR_FILE_NOT_FOUND
                 : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                    : ERROR_ACCESS_DENIED);
    return false;
  }
  // Pairs with the exclusive lock in WritePrivateProfileStringW, so that a read does not fall
  // between its truncation and its write.
  flock(fd, LOCK_SH);
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  flock(fd, LOCK_UN);
  close(fd);
  return true;
}

// On failure the line list stays empty, so callers can scan it all the same and arrive at the
// default or an empty list.
bool loadFile(const wchar_t* fileName, IniFile& file) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string path = hostPath(fileName);
  std::string bytes;
  if (path.empty() || !readFile(path, bytes)) {
    if (path.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  file.lines = splitLines(decode(bytes, file.encoding));
  return true;
}

DWORD copyString(const Text& text, LPWSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  DWORD n = static_cast<DWORD>(text.size());
  // Leaves room for the terminator, which the count excludes: hello into 4 units gives hel and 3,
  // the size - 1 that marks a cut string.
  if (n >= size) n = size - 1;
  for (DWORD i = 0; i < n; ++i) out[i] = text[i];
  out[n] = 0;
  return n;
}

// A list of names, each NUL-terminated, the list ending in one more NUL; a list that does not fit
// loses the end of its last name and still ends in two NULs.
DWORD copyList(const std::vector<Text>& names, LPWSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  Text joined;
  for (const Text& n : names) {
    joined += n;
    joined.push_back(0);
  }
  // The extra one is the NUL that ends the list: a and bc join to 5 units, need a size of 6 and
  // answer 5.
  if (joined.size() + 1 <= size) {
    for (std::size_t i = 0; i < joined.size(); ++i) out[i] = joined[i];
    out[joined.size()] = 0;
    return static_cast<DWORD>(joined.size() == 0 ? 0 : joined.size());
  }
  // Must come before the cut below: size - 2 is unsigned and would wrap for a size of 1.
  if (size < 2) {
    out[0] = 0;
    return 0;
  }
  for (DWORD i = 0; i < size - 2; ++i) out[i] = joined[i];
  out[size - 2] = 0;
  out[size - 1] = 0;
  return size - 2;
}

} // namespace

extern "C" {

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                                      DWORD nSize, LPCWSTR lpFileName) {
  IniFile file;
  const bool loaded = loadFile(lpFileName, file);
  const DWORD loadError = loaded ? 0 : GetLastError();
  // A null section asks for the section names, a null key for the keys of one section. Each header
  // sets inSection anew, so sections of the same name all contribute their keys, duplicates
  // included.
  if (lpAppName == nullptr || lpKeyName == nullptr) {
    std::vector<Text> names;
    bool inSection = false;
    for (const Text& line : file.lines) {
      if (auto section = sectionName(line)) {
        if (lpAppName == nullptr)
          names.push_back(*section);
        else
          inSection = equalNoCase(*section, lpAppName);
        continue;
      }
      if (inSection) {
        if (auto k = keyLine(line)) names.push_back(k->key);
      }
    }
    DWORD n = copyList(names, lpReturnedString, nSize);
    if (!loaded) SetLastError(loadError);
    return n;
  }
  bool inSection = false;
  // The first match in file order wins; a later section of the same name is searched too when the
  // earlier one lacks the key.
  for (const Text& line : file.lines) {
    if (auto section = sectionName(line)) {
      inSection = equalNoCase(*section, lpAppName);
      continue;
    }
    if (!inSection) continue;
    auto k = keyLine(line);
    if (k && equalNoCase(k->key, lpKeyName)) {
      SetLastError(ERROR_SUCCESS);
      return copyString(k->value, lpReturnedString, nSize);
    }
  }
  // The default loses its trailing blanks.
  Text fallback = lpDefault != nullptr ? Text(lpDefault) : Text();
  while (!fallback.empty() && fallback.back() == L' ') fallback.pop_back();
  // A file that could not be loaded still yields the default; the last error, set after the copy,
  // tells that case from a missing key.
  DWORD n = copyString(fallback, lpReturnedString, nSize);
  SetLastError(loaded ? ERROR_SUCCESS : loadError);
  return n;
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  if (lpAppName == nullptr || lpKeyName == nullptr) return static_cast<UINT>(nDefault);
  wchar_t buffer[64];
  // The default is a marker that tells a missing key from an entry: a missing key gives nDefault,
  // while an entry with an empty value gives 0.
  DWORD n = GetPrivateProfileStringW(lpAppName, lpKeyName, L"\x1", buffer, 64, lpFileName);
  if (n == 1 && buffer[0] == 1) return static_cast<UINT>(nDefault);
  // A number as the run-time library reads one: optional sign, decimal or 0x hexadecimal digits.
  const wchar_t* p = buffer;
  while (*p == L' ' || *p == L'\t') ++p;
  bool negative = false;
  if (*p == L'-' || *p == L'+') negative = *p++ == L'-';
  unsigned base = 10;
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
    base = 16;
    p += 2;
  }
  ULONG value = 0;
  for (;; ++p) {
    unsigned digit;
    if (*p >= L'0' && *p <= L'9')
      digit = static_cast<unsigned>(*p - L'0');
    else if (base == 16 && *p >= L'a' && *p <= L'f')
      digit = static_cast<unsigned>(*p - L'a' + 10);
    else if (base == 16 && *p >= L'A' && *p <= L'F')
      digit = static_cast<unsigned>(*p - L'A' + 10);
    else
      break;
    value = value * base + digit;
  }
  // Negation is done unsigned: -5 returns 4294967291, the bit pattern of the INT -5.
  return negative ? static_cast<UINT>(0u - value) : static_cast<UINT>(value);
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (lpAppName == nullptr) {
    // All null: a request to flush the cache, which this implementation does not keep.
    if (lpKeyName == nullptr && lpString == nullptr) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = hostPath(lpFileName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    // O_CREAT makes a missing file, so ENOENT here points to a missing folder; in readFile the
    // same error means the file.
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // One writer at a time: the read, the change and the write back are one step.
  flock(fd, LOCK_EX);
  std::string bytes;
  char buffer[65536];
  ssize_t r;
  while ((r = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(r));
  IniFile file;
  file.lines = splitLines(decode(bytes, file.encoding));

  // The line count stands for not found, and sectionEnd is one past the section's last line. In
  // [a], x=1, [b], y=2, section a runs from 0 to 2 and b from 2 to 4.
  std::size_t sectionLine = file.lines.size(), sectionEnd = file.lines.size();
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    auto section = sectionName(file.lines[i]);
    if (!section) continue;
    if (sectionLine != file.lines.size()) {
      sectionEnd = i;
      break;
    }
    if (equalNoCase(*section, lpAppName)) sectionLine = i;
  }
  // Deleting what is not there leaves the file unwritten and still counts as success.
  bool changed = true;
  if (lpKeyName == nullptr) {
    if (sectionLine == file.lines.size())
      changed = false;
    else
      file.lines.erase(file.lines.begin() + static_cast<std::ptrdiff_t>(sectionLine),
                       file.lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd));
  } else {
    std::optional<std::size_t> keyAt;
    // The last line with content, comments included, or else the header. A new key goes right
    // after it, so blank lines before the next section stay there: in [a], x=1, blank, [b] it is
    // inserted at 2.
    std::size_t lastContent = sectionLine;
    if (sectionLine != file.lines.size()) {
      for (std::size_t i = sectionLine + 1; i < sectionEnd; ++i) {
        if (!trim(file.lines[i]).empty()) lastContent = i;
        auto k = keyLine(file.lines[i]);
        if (!keyAt && k && equalNoCase(k->key, lpKeyName)) keyAt = i;
      }
    }
    if (lpString == nullptr) {
      if (keyAt)
        file.lines.erase(file.lines.begin() + static_cast<std::ptrdiff_t>(*keyAt));
      else
        changed = false;
    } else {
      Text entry = Text(lpKeyName) + L"=" + lpString;
      if (keyAt) {
        file.lines[*keyAt] = keyLine(file.lines[*keyAt])->key + L"=" + lpString;
      } else if (sectionLine != file.lines.size()) {
        file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), entry);
      } else {
        if (!file.lines.empty() && !trim(file.lines.back()).empty()) file.lines.push_back(Text());
        file.lines.push_back(L"[" + Text(lpAppName) + L"]");
        file.lines.push_back(entry);
      }
    }
  }
  BOOL ok = TRUE;
  if (changed) {
    Text text;
    for (const Text& line : file.lines) text += line + L"\r\n";
    std::string out = encode(text, file.encoding);
    // Reading left the offset at the end of the old content. Without the seek, the write after the
    // truncation would start there and leave a gap of zero bytes in front.
    if (lseek(fd, 0, SEEK_SET) != 0 || ftruncate(fd, 0) != 0 ||
        write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
      SetLastError(ERROR_WRITE_FAULT);
      ok = FALSE;
    }
  }
  flock(fd, LOCK_UN);
  close(fd);
  if (ok) SetLastError(ERROR_SUCCESS);
  return ok;
}
}
