// registry: key handling, the value readers with the library's string rule, and the views.
#include "base/runtime/registry.h"

#include <new>

#include "base/fs/filename.h"
#include "base/runtime/raise.h"
#include "base/runtime/startup.h"

namespace {

// Wraps registry keys in two styles: an object that owns one open key, and static calls that open
// a key, do one operation and close it again. String reads of both styles go through
// readStringData, which sizes the buffer, fetches the data and forces a terminator, and then
// through StringData::text, which expands environment variables. System failures are either
// returned as codes or raised with raiseRegistry; a wrong type or size has no system code and goes
// through raisePlain.
SourceLocation at(const char* function, int line) {
  return SourceLocation(std::wstring(), function, line);
}

// The function name and line come from the caller, so the exception points at the step that failed
// and not at this helper.
[[noreturn]] void raiseRegistry(const std::wstring& where, DWORD code, const char* function, int line) {
  raiseOsError(where.c_str(), code, at(function, line));
}

[[noreturn]] void raisePlain(const std::wstring& message, const char* function, int line) {
  throw vexception(message, at(function, line));
}

// Holds the key of a static call and closes it on every way out, including the throws for a wrong
// type. If the open fails the key stays null, which closeKey ignores.
struct KeyCloser {
  HKEY key = nullptr;
  ~KeyCloser() { registry::closeKey(key); }
};

// A DWORD-sized read: four bytes, with room for a string-typed value of that size, whose code
// units the platform may store wider than two bytes.
union DwordBuffer {
  DWORD number;
  WCHAR units[2];
};

bool isString(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ;
}

// The value's data as code units, cut at the unit that ends at byte offset ((size + 1) rounded
// down to even): the stored terminator of a well-formed value. A value shorter than one unit is
// empty (nothing is written before the buffer).
struct StringData {
  DWORD type = REG_NONE;
  std::vector<WCHAR> units;
  std::size_t count = 0; // units inside the returned data, the last of them 0
  bool infoFailed = false;

  // The text; a REG_EXPAND_SZ one with its environment variables expanded.
  std::wstring text() const {
    // The last counted unit is 0, so reading up to the first zero unit stays inside the buffer.
    std::wstring raw = count == 0 ? std::wstring() : std::wstring(units.data());
    return type == REG_EXPAND_SZ ? VFileName::expandEnvironmentStrings(raw) : raw;
  }
};

// Reads in two steps: the size of the key's longest value first, then the value itself into a
// buffer of that size. For "ab" stored with its terminator, and longest 6, size is 7 and the
// buffer 4 units; the query returns 6 bytes, so count is 3 and units[2] becomes 0. A value that
// outgrows the buffer between the two calls comes back as an error code.
DWORD readStringData(HKEY key, const std::wstring& value, StringData& out, const char* function) {
  DWORD longest = 0;
  DWORD rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest,
                              nullptr, nullptr);
  if (rc != ERROR_SUCCESS) {
    // Lets the caller name the call that failed in its message, since both failures return through
    // the same code.
    out.infoFailed = true;
    return rc;
  }
  // longest + 1 bytes, held as whole code units.
  DWORD size = longest + 1;
  // A failed allocation is turned into a vexception, so callers meet the library's own exception
  // type.
  try {
    out.units.assign(size / 2 + 1, 0);
  } catch (const std::bad_alloc&) {
    raisePlain(L"Out of memory", function, __LINE__);
  }
  rc = RegQueryValueExW(key, value.c_str(), nullptr, &out.type, reinterpret_cast<BYTE*>(out.units.data()), &size);
  if (rc != ERROR_SUCCESS) return rc;
  // An odd byte count is rounded up to a whole unit: 5 bytes give end 6 and count 3. The buffer's
  // extra unit leaves room for that.
  const std::size_t end = (static_cast<std::size_t>(size) + 1) & ~static_cast<std::size_t>(1);
  out.count = end / 2;
  if (out.count > 0) out.units[out.count - 1] = 0;
  return ERROR_SUCCESS;
}

// The non-empty texts of a multi-string, up to the first empty one, never past the data.
void appendMulti(const StringData& data, std::vector<std::wstring>& texts) {
  std::size_t pos = 0;
  while (pos < data.count) {
    std::size_t end = pos;
    while (end < data.count && data.units[end] != 0) ++end;
    // An empty text ends the list. The units a, 0, b, c, 0, 0 give "a" and "bc", and the loop
    // stops at position 5.
    if (end == pos) break;
    texts.emplace_back(data.units.data() + pos, end - pos);
    pos = end + 1;
  }
}

std::wstring invalidType(const std::wstring& subKey, const std::wstring& value) {
  return L"RegQueryValueEx invalid type of '" + subKey + L"\\" + value + L"'";
}

} // namespace

registry::registry(HKEY root, const std::wstring& subKey, REGSAM sam, bool openExisting)
    : registry(root, subKey.c_str(), sam, openExisting) {}

registry::registry(HKEY root, const wchar_t* subKey, REGSAM sam, bool openExisting) {
  if (openExisting)
    open(root, subKey, sam);
  else
    create(root, subKey, sam);
}

registry::~registry() {
  closeKey(m_key);
  m_key = nullptr;
}

// The new key is opened into a local first and the old one closed only after success, so a failed
// call leaves the object on the key it had.
void registry::open(HKEY root, const wchar_t* subKey, REGSAM sam) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(root, subKey, 0, sam, &key);
  if (rc != ERROR_SUCCESS) {
    raiseRegistry(L"RegOpenKeyEx subKey=" + std::wstring(subKey != nullptr ? subKey : L""), rc, "registry::open",
                  __LINE__);
  }
  closeKey(m_key);
  m_key = key;
}

// An existing key is opened rather than replaced. As in open, the former key is given up only once
// the new one is held.
void registry::create(HKEY root, const wchar_t* subKey, REGSAM sam) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    raiseRegistry(L"RegCreateKeyEx subKey=" + std::wstring(subKey != nullptr ? subKey : L""), rc, "registry::create",
                  __LINE__);
  }
  closeKey(m_key);
  m_key = key;
}

// Data longer than four bytes already fails in the query, so the size check is there for shorter
// data. The caller's number is written only after all three checks.
void registry::get(const std::wstring& value, DWORD& number) {
  DwordBuffer buffer{};
  DWORD type = 0, size = 4;
  LSTATUS rc = RegQueryValueExW(m_key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&buffer), &size);
  if (rc != ERROR_SUCCESS) raiseRegistry(L"RegQueryValueEx valueName=" + value, rc, "registry::get", __LINE__);
  if (type != REG_DWORD) raisePlain(L"Type mismatch valueName=" + value, "registry::get", __LINE__);
  if (size != 4) raisePlain(L"size mismatch valueName=" + value, "registry::get", __LINE__);
  number = buffer.number;
}

DWORD registry::get(const std::wstring& value) {
  DWORD number = 0;
  get(value, number);
  return number;
}

void registry::get(const std::wstring& value, std::wstring& text) {
  StringData data;
  DWORD rc = readStringData(m_key, value, data, "registry::get");
  if (rc != ERROR_SUCCESS) {
    raiseRegistry((data.infoFailed ? L"RegQueryInfoKey valueName=" : L"RegQueryValueEx valueName=") + value, rc,
                  "registry::get", __LINE__);
  }
  if (!isString(data.type)) raisePlain(L"Type mismatch valueName=" + value, "registry::get", __LINE__);
  text = data.text();
}

DWORD registry::getDword(const std::wstring& value, DWORD def) {
  DwordBuffer buffer{};
  DWORD type = 0, size = 4;
  if (RegQueryValueExW(m_key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&buffer), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != 4) {
    return def;
  }
  return buffer.number;
}

// Asks for neither type nor data, so a value of any type counts. Every failure of the query
// answers false, not just a missing value.
bool registry::hasValue(const std::wstring& value) {
  return RegQueryValueExW(m_key, value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// A stored empty string is a valid answer and is returned as such; def stands in only for a failed
// read or a type that is not a string.
std::wstring registry::getstr(const std::wstring& value, const std::wstring& def) {
  StringData data;
  if (readStringData(m_key, value, data, "registry::getstr") != ERROR_SUCCESS || !isString(data.type)) return def;
  return data.text();
}

// On a returned error code text keeps its former content.
DWORD registry::lookup(const std::wstring& value, std::wstring& text) {
  StringData data;
  DWORD rc = readStringData(m_key, value, data, "registry::lookup");
  if (rc != ERROR_SUCCESS) return rc;
  if (!isString(data.type))
    raisePlain(L"RegQueryValueEx invalid type of '" + value + L"'", "registry::lookup", __LINE__);
  text = data.text();
  return ERROR_SUCCESS;
}

void registry::set(const std::wstring& value, DWORD number) {
  LSTATUS rc = RegSetValueExW(m_key, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  if (rc != ERROR_SUCCESS) raiseRegistry(L"RegSetValueEx valueName=" + value, rc, "registry::set", __LINE__);
}

void registry::set(const std::wstring& value, const std::wstring& text) {
  // The byte count includes the terminator: "ab" is written as (2 + 1) * 2 = 6 bytes.
  // readStringData overwrites the last stored unit with 0, so without the terminator the readers
  // here would lose the last character.
  LSTATUS rc = RegSetValueExW(m_key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * 2));
  if (rc != ERROR_SUCCESS) raiseRegistry(L"RegSetValueEx valueName=" + value, rc, "registry::set", __LINE__);
}

void registry::subValues(std::vector<std::wstring>& names) {
  DWORD longest = 0;
  LSTATUS rc = RegQueryInfoKeyW(m_key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest, nullptr,
                                nullptr, nullptr);
  if (rc != ERROR_SUCCESS) raiseRegistry(L"RegQueryInfoKey", rc, "registry::subValues", __LINE__);
  // The reported length leaves out the terminator, which the enumeration needs room for.
  std::vector<WCHAR> name(longest + 2);
  for (DWORD i = 0;; ++i) {
    // Set anew on each pass, because the call replaces the buffer's size with the length of the
    // name it found.
    DWORD length = static_cast<DWORD>(name.size());
    if (RegEnumValueW(m_key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name.data(), length);
  }
}

void registry::subKeys(std::vector<std::wstring>& names) {
  // A registry key name has at most 255 characters, so 256 units hold it with its terminator and
  // no size query is needed.
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (RegEnumKeyExW(m_key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
}

// Only system failures come back as codes; number is written on success alone. The view bits are
// added to the access rights of the open, which is where Windows picks the 32-bit or 64-bit
// registry.
DWORD registry::lookup(HKEY root, const std::wstring& subKey, const std::wstring& value, DWORD& number, int view) {
  KeyCloser key;
  DWORD rc = RegOpenKeyExW(root, subKey.c_str(), 0, viewFlags(view) | KEY_QUERY_VALUE, &key.key);
  if (rc != ERROR_SUCCESS) return rc;
  DwordBuffer buffer{};
  DWORD type = 0, size = 4;
  rc = RegQueryValueExW(key.key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&buffer), &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_DWORD) raisePlain(invalidType(subKey, value), "registry::lookup", __LINE__);
  if (size != 4) {
    raisePlain(L"RegQueryValueEx invalid size of '" + subKey + L"\\" + value + L"'", "registry::lookup", __LINE__);
  }
  number = buffer.number;
  return ERROR_SUCCESS;
}

DWORD registry::lookup(HKEY root, const std::wstring& subKey, const std::wstring& value, std::wstring& text, DWORD type,
                       int view) {
  KeyCloser key;
  DWORD rc = RegOpenKeyExW(root, subKey.c_str(), 0, viewFlags(view) | KEY_QUERY_VALUE, &key.key);
  if (rc != ERROR_SUCCESS) return rc;
  StringData data;
  rc = readStringData(key.key, value, data, "registry::lookup");
  if (rc != ERROR_SUCCESS) return rc;
  // Asking for REG_SZ also accepts a stored REG_EXPAND_SZ, and the reverse. Expansion follows the
  // stored type, not the requested one.
  const bool matches = data.type == type || (isString(data.type) && isString(type));
  if (!matches) raisePlain(invalidType(subKey, value), "registry::lookup", __LINE__);
  text = data.text();
  return ERROR_SUCCESS;
}

// The texts found are appended, so entries the caller already has in the vector stay.
DWORD registry::lookup(HKEY root, const std::wstring& subKey, const std::wstring& value,
                       std::vector<std::wstring>& texts, int view) {
  KeyCloser key;
  DWORD rc = RegOpenKeyExW(root, subKey.c_str(), 0, viewFlags(view) | KEY_QUERY_VALUE, &key.key);
  if (rc != ERROR_SUCCESS) return rc;
  StringData data;
  rc = readStringData(key.key, value, data, "registry::lookup");
  if (rc != ERROR_SUCCESS) return rc;
  if (data.type != REG_MULTI_SZ) raisePlain(invalidType(subKey, value), "registry::lookup", __LINE__);
  appendMulti(data, texts);
  return ERROR_SUCCESS;
}

// Turns the code returned by lookup into an exception whose message carries the key, the value and
// the requested type. A missing key and a missing value both end up here.
std::wstring registry::getstr(HKEY root, const std::wstring& subKey, const std::wstring& value, DWORD type,
                              int view) {
  std::wstring text;
  DWORD rc = lookup(root, subKey, value, text, type, view);
  if (rc != ERROR_SUCCESS) {
    raiseRegistry(L"lookup subKey=" + subKey + L" value=" + value + L" with type " + std::to_wstring(type), rc,
                  "registry::getstr", __LINE__);
  }
  return text;
}

std::wstring registry::getstr(HKEY root, const std::wstring& subKey, const std::wstring& value) {
  return getstr(root, subKey, value, REG_SZ);
}

std::vector<std::wstring> registry::getMulti(HKEY root, const std::wstring& subKey, const std::wstring& value) {
  std::vector<std::wstring> texts;
  DWORD rc = lookup(root, subKey, value, texts, 0);
  if (rc != ERROR_SUCCESS) {
    raiseRegistry(L"lookup subKey=" + subKey + L" value=" + value, rc, "registry::getMulti", __LINE__);
  }
  return texts;
}

// Asks for KEY_SET_VALUE alone, so the caller needs no right to read the key.
DWORD registry::setstr(HKEY root, const std::wstring& subKey, const std::wstring& value, const std::wstring& text) {
  KeyCloser key;
  DWORD rc = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                             &key.key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  return RegSetValueExW(key.key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * 2));
}

// READ_CONTROL is enough to test the open without asking for access to values. A key that exists
// but refuses this access also answers false.
bool registry::exists(HKEY root, const std::wstring& subKey) {
  KeyCloser key;
  return RegOpenKeyExW(root, subKey.c_str(), 0, READ_CONTROL, &key.key) == ERROR_SUCCESS;
}

bool registry::exists64(HKEY root, const std::wstring& subKey) {
  KeyCloser key;
  return RegOpenKeyExW(root, subKey.c_str(), 0, READ_CONTROL | KEY_WOW64_64KEY, &key.key) == ERROR_SUCCESS;
}

void registry::closeKey(HKEY key) {
  if (key != nullptr) RegCloseKey(key);
}

// The result is meant to be combined with access rights, so 0 leaves the choice of view to the
// system's default for the process.
REGSAM registry::viewFlags(int view) {
  switch (view) {
    case 1:
      return KEY_WOW64_32KEY;
    case 2:
      return KEY_WOW64_64KEY;
    case 3: {
      // The function is called through a pointer that may be null; then, as when the call fails or
      // reports no WOW64, the 32-bit flag is the answer. A 32-bit process on 64-bit Windows gets
      // the 64-bit flag.
      if (startup::isWow64Process == nullptr) return KEY_WOW64_32KEY;
      BOOL wow64 = FALSE;
      if (startup::isWow64Process(GetCurrentProcess(), &wow64) && wow64) return KEY_WOW64_64KEY;
      return KEY_WOW64_32KEY;
    }
    default:
      return 0;
  }
}
