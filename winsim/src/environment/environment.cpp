// The process environment: a block of NAME=value strings whose names compare without regard
// to case, filled from the Linux environment on first use. Changes are mirrored into the Linux
// environment so that programs started from here inherit them.
#include <windows.h>

#include "core/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Keeps one process-wide list of variables, built from the Linux environment and a few Windows
// defaults on first use. The exported functions check their arguments, take the list's lock and
// then work on it through find and set, or walk it directly to build a block. Lookups ignore case
// while Linux names do not, so set also removes an old spelling when it mirrors a change. Callers
// of find and set must hold the lock for as long as they use a returned pointer.
extern char** environ;

// The strings family provides the system's case mapping; until it is linked, ASCII folding.
extern "C" WCHAR winsimUpcaseUnicodeChar(WCHAR c) __asm__("RtlUpcaseUnicodeChar") __attribute__((weak));

namespace {

// In code units, without the terminator.
constexpr DWORD maxValueLength = 32767;

struct Variable {
  std::wstring name;
  std::wstring value;
};

// ASCII is folded here so that it works without the linked mapping. When the weak symbol is absent
// its address is null, and other characters then compare exactly.
WCHAR upcase(WCHAR c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<WCHAR>(c - L'a' + L'A') : c;
  return winsimUpcaseUnicodeChar != nullptr ? winsimUpcaseUnicodeChar(c) : c;
}

// Orders by folded units, and a prefix sorts first: "path" equals "PATH", and "TEMP" comes before
// "TEMPDIR".
int compareNames(std::wstring_view a, std::wstring_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    WCHAR x = upcase(a[i]);
    WCHAR y = upcase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

class Environment {
public:
  std::mutex lock;
  std::vector<Variable> variables;

  Environment() {
    for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
      const char* entry = *p;
      // The search below starts at entry + 1, which in an empty string would be past the
      // terminator.
      if (entry[0] == 0) continue;
      // A leading '=' belongs to the name (the per-drive current folders are kept that way).
      const char* eq = std::strchr(entry + 1, '=');
      if (eq == nullptr || eq == entry) continue;
      std::wstring name = winsim::utf8ToUtf16(std::string_view(entry, static_cast<std::size_t>(eq - entry)));
      // Linux may hold both "PATH" and "Path"; the first one met wins, as names must be unique
      // here without regard to case.
      if (find(name) != nullptr) continue;
      variables.push_back({name, winsim::utf8ToUtf16(eq + 1)});
    }
    // Every Windows process has these from its logon; the Linux environment that stands in for it
    // lacks them, so a program would see no temporary folder but the Windows folder itself.
    for (const auto& [name, value] : kWindowsDefaults) {
      if (find(name) == nullptr) insertSorted(name, value);
    }
  }

  // Scans the whole list, because entries taken from the Linux environment stay in the order found
  // there. The pointer is good only until the list next changes.
  Variable* find(std::wstring_view name) {
    for (auto& v : variables) {
      if (compareNames(v.name, name) == 0) return &v;
    }
    return nullptr;
  }

  // A null value deletes the variable. An existing entry is updated in place and takes on the
  // spelling of the new name.
  void set(const std::wstring& name, const std::wstring* value) {
    std::string narrowName = winsim::utf16ToUtf8(name);
    for (auto it = variables.begin(); it != variables.end(); ++it) {
      if (compareNames(it->name, name) != 0) continue;
      // To Linux the two spellings are different variables, so without this a child would inherit
      // both the old and the new value.
      if (it->name != name) unsetenv(winsim::utf16ToUtf8(it->name).c_str());
      if (value == nullptr) {
        variables.erase(it);
        unsetenv(narrowName.c_str());
      } else {
        it->name = name;
        it->value = *value;
        setenv(narrowName.c_str(), winsim::utf16ToUtf8(*value).c_str(), 1);
      }
      return;
    }
    if (value == nullptr) return;
    insertSorted(name, *value);
    setenv(narrowName.c_str(), winsim::utf16ToUtf8(*value).c_str(), 1);
  }

private:
  static constexpr std::pair<const wchar_t*, const wchar_t*> kWindowsDefaults[] = {
      {L"SystemDrive", L"C:"},
      {L"SystemRoot", L"C:\\Windows"},
      {L"TEMP", L"C:\\Windows\\Temp"},
      {L"TMP", L"C:\\Windows\\Temp"},
      {L"windir", L"C:\\Windows"},
  };

  // New names go in sorted order, as the system keeps its block.
  void insertSorted(const std::wstring& name, const std::wstring& value) {
    auto pos = variables.begin();
    while (pos != variables.end() && compareNames(pos->name, name) < 0) ++pos;
    variables.insert(pos, {name, value});
  }
};

// Never destroyed, so calls made from static destructors still find a live list and lock.
Environment& environment() {
  static Environment* env = new Environment;
  return *env;
}

} // namespace

extern "C" {

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (lpName == nullptr || lpName[0] == 0) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  Environment& env = environment();
  std::lock_guard<std::mutex> guard(env.lock);
  Variable* v = env.find(std::wstring_view(lpName, winsim::wideLength(lpName)));
  if (v == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  DWORD length = static_cast<DWORD>(v->value.size());
  // Two meanings share the return value: for "abc", a buffer of 3 gives 4, the size needed with
  // the terminator, and a buffer of 4 is filled and gives 3, the length without it.
  if (lpBuffer == nullptr || nSize <= length) return length + 1;
  std::memcpy(lpBuffer, v->value.data(), length * sizeof(WCHAR));
  lpBuffer[length] = 0;
  return length;
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  if (lpName == nullptr || lpName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::wstring name(lpName, winsim::wideLength(lpName));
  // The search starts at index 1 because a leading '=' belongs to the name: "=C:" is accepted,
  // "A=B" is not.
  if (name.find(L'=', 1) != std::wstring::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Environment& env = environment();
  std::lock_guard<std::mutex> guard(env.lock);
  if (lpValue == nullptr) {
    env.set(name, nullptr);
  } else {
    std::wstring value(lpValue, winsim::wideLength(lpValue));
    if (value.size() > maxValueLength) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    env.set(name, &value);
  }
  return TRUE;
}

// Builds the whole result first and copies it only if it fits. Inserted values are not scanned
// again, so a '%' inside a value stays as it is.
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (lpSrc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring_view src(lpSrc, winsim::wideLength(lpSrc));
  std::wstring out;
  out.reserve(src.size());
  {
    Environment& env = environment();
    std::lock_guard<std::mutex> guard(env.lock);
    std::size_t i = 0;
    while (i < src.size()) {
      if (src[i] != L'%') {
        std::size_t next = src.find(L'%', i);
        if (next == std::wstring_view::npos) next = src.size();
        out.append(src.substr(i, next - i));
        i = next;
        continue;
      }
      std::size_t close = src.find(L'%', i + 1);
      if (close == std::wstring_view::npos) {
        out.append(src.substr(i));
        break;
      }
      // In "%TEMP%\a", i is 0 and close is 5, so the name is the 4 units between them and the scan
      // goes on at 6.
      std::wstring_view name = src.substr(i + 1, close - i - 1);
      Variable* v = name.empty() ? nullptr : env.find(name);
      if (v == nullptr) {
        // An unknown name (or "%%") stays as written, the closing '%' with it.
        out.append(src.substr(i, close - i + 1));
      } else {
        out.append(v->value);
      }
      // The closing '%' is used up even after an unknown name, so it cannot open the next one:
      // with x unknown, "%x%TEMP%" comes out unchanged.
      i = close + 1;
    }
  }
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (needed > maxValueLength + 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A buffer that is too small is left untouched; the caller sees this from a result larger than
  // nSize.
  if (lpDst != nullptr && nSize >= needed) {
    std::memcpy(lpDst, out.c_str(), needed * sizeof(WCHAR));
  }
  return needed;
}

LPWCH WINAPI GetEnvironmentStringsW() {
  Environment& env = environment();
  std::lock_guard<std::mutex> guard(env.lock);
  // One unit for the null that ends the block, then two per entry for '=' and its terminator: A=1
  // and BC=xy need 1 + 4 + 6 = 11.
  std::size_t total = 1;
  for (const auto& v : env.variables) total += v.name.size() + v.value.size() + 2;
  auto* block = static_cast<LPWCH>(std::malloc(total * sizeof(WCHAR)));
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  LPWCH p = block;
  for (const auto& v : env.variables) {
    p = std::copy(v.name.begin(), v.name.end(), p);
    *p++ = L'=';
    p = std::copy(v.value.begin(), v.value.end(), p);
    *p++ = 0;
  }
  *p = 0;
  return block;
}

// Must stay paired with the malloc in GetEnvironmentStringsW; the block is a copy that the caller
// owns.
BOOL WINAPI FreeEnvironmentStringsW(LPWCH penv) {
  std::free(penv);
  return TRUE;
}

} // extern "C"
