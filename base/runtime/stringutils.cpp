// Small string and path utilities.
#include "base/runtime/stringutils.h"

#include "base/runtime/crtctype.h"

#include <shlwapi.h>

// Builds new strings from text and paths and leaves the arguments unchanged. The trimming
// functions all end in one search for the last character to keep, and splitting on any of several
// characters is a mode of split, which normalizePath uses to take a path apart before joining it
// again. No state is shared and the file system is not consulted, so path results are purely
// textual.
std::wstring toUpper(const std::wstring& text) {
  std::wstring out(text);
  for (auto& c : out) c = static_cast<wchar_t>(crt::towupper(static_cast<wint_t>(c)));
  return out;
}

// Passing the set's size means it needs no terminating null. If nothing survives the search, npos
// must be caught first, because npos + 1 would wrap to 0.
std::wstring trimRight(const std::wstring& text, std::wstring_view set) {
  std::size_t end = text.find_last_not_of(set.data(), std::wstring::npos, set.size());
  return end == std::wstring::npos ? std::wstring() : text.substr(0, end + 1);
}

std::wstring trimRight(const wchar_t* text, std::wstring_view set) {
  return trimRight(std::wstring(text != nullptr ? text : L""), set);
}

std::wstring removeTrailingSlashes(const std::wstring& path) { return trimRight(path, L"\\/"); }

std::vector<std::wstring> split(const std::wstring& text, const std::wstring& separator, bool wholeSeparator) {
  std::vector<std::wstring> pieces;
  // An empty separator would never move on: the text is one piece.
  if (separator.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  std::size_t pos = 0;
  const std::size_t step = wholeSeparator ? separator.size() : 1;
  // A trailing separator leaves pos equal to the size; that last pass finds nothing, adds no piece
  // and breaks.
  while (pos <= text.size()) {
    std::size_t found = wholeSeparator ? text.find(separator, pos) : text.find_first_of(separator, pos);
    std::size_t end = found == std::wstring::npos ? text.size() : found;
    // Adjacent separators give end == pos, so "a,,b" yields only "a" and "b".
    if (end > pos) pieces.push_back(text.substr(pos, end - pos));
    if (found == std::wstring::npos) break;
    pos = found + step;
  }
  return pieces;
}

std::vector<std::wstring> splitAny(const std::wstring& text, const std::wstring& separators) {
  return split(text, separators, false);
}

namespace {

bool isDots(const std::wstring& piece, std::size_t count) {
  return piece.size() == count && piece.find_first_not_of(L'.') == std::wstring::npos;
}

} // namespace

std::wstring normalizePath(const std::wstring& path) {
  std::wstring p(path);
  for (auto& c : p) {
    if (c == L'/') c = L'\\';
  }
  const bool leading = !p.empty() && p.front() == L'\\';
  const bool trailing = !p.empty() && p.back() == L'\\';
  std::vector<std::wstring> kept;
  for (auto& piece : splitAny(p, L"\\")) {
    if (isDots(piece, 1)) continue;
    // For "a\..\..\b" the first ".." removes "a", the second finds nothing to remove and stays,
    // giving "..\b".
    if (isDots(piece, 2) && !kept.empty() && !isDots(kept.back(), 2)) {
      kept.pop_back();
      continue;
    }
    kept.push_back(std::move(piece));
  }
  std::wstring out;
  if (leading) out.push_back(L'\\');
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back(L'\\');
    out += kept[i];
  }
  if (trailing) out.push_back(L'\\');
  return out;
}

std::wstring replaceAll(const std::wstring& text, const std::wstring& needle, const std::wstring& replacement) {
  std::wstring out(text);
  if (needle.empty()) return out;
  std::size_t pos = out.find(needle);
  while (pos != std::wstring::npos) {
    out.replace(pos, needle.size(), replacement);
    // Resuming behind the inserted text also guarantees an end when the replacement contains the
    // needle, as with "a" to "aa".
    pos = out.find(needle, pos + replacement.size());
  }
  return out;
}

std::wstring ulongToWstr(ULONG value) {
  wchar_t digits[12];
  std::size_t n = 0;
  // Digits come out lowest first, at most ten for a 32-bit value; testing at the end lets 0
  // produce "0".
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::wstring out;
  out.reserve(n);
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

std::wstring longToWstr(LONG value) {
  if (value >= 0) return ulongToWstr(static_cast<ULONG>(value));
  // The magnitude of the smallest value does not fit a LONG, but always fits a ULONG.
  return L"-" + ulongToWstr(0u - static_cast<ULONG>(value));
}

std::wstring getFileName(const std::wstring& path) { return std::wstring(PathFindFileNameW(path.c_str())); }
