// `winsim reg`: reads and writes registry values of the machine, keys named as the 32-bit
// system sees them (HKLM\SOFTWARE is its Wow6432Node) unless --64 is given.
//   winsim reg [--64] set KEY NAME TYPE VALUE...   TYPE: REG_SZ REG_EXPAND_SZ REG_MULTI_SZ REG_DWORD
//                                                 REG_QWORD REG_BINARY (hex bytes) REG_NONE
//   winsim reg [--64] get KEY NAME                 prints the data (REG_MULTI_SZ: one text a line)
//   winsim reg [--64] delete KEY [NAME]            the value, or the key with everything below it
//   winsim reg [--64] list KEY                     subkeys ("NAME\") then values ("NAME TYPE DATA")
// NAME "" is the key's unnamed value.
#include <windows.h>

#include "core/text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace winsim::tool {
namespace {

// Parses the key and an optional view flag, then hands both with the remaining arguments to one
// function per action. Failed registry calls and bad input are thrown as std::runtime_error and
// leave verbReg uncaught, while a wrong argument count prints the usage and returns 2. Reading and
// showing a value is shared by get and list: readValue fills either 16-bit units or bytes
// depending on the type, and render must be given the same type, buffers and size. Key handles are
// released by scope, also when an exception passes through.
struct TypeName {
  const char* name;
  DWORD type;
};

// Searched in both directions, by number for output and by name for input, so a type added here
// works for both.
const TypeName kTypes[] = {{"REG_NONE", REG_NONE},     {"REG_SZ", REG_SZ},       {"REG_EXPAND_SZ", REG_EXPAND_SZ},
                           {"REG_BINARY", REG_BINARY}, {"REG_DWORD", REG_DWORD}, {"REG_MULTI_SZ", REG_MULTI_SZ},
                           {"REG_QWORD", REG_QWORD},   {"REG_LINK", REG_LINK}};

// A type outside the table is shown by number, for example 8 as REG_8. parseType does not take
// that form back.
std::string typeName(DWORD type) {
  for (const TypeName& t : kTypes) {
    if (t.type == type) return t.name;
  }
  return "REG_" + std::to_string(type);
}

// The comparison is exact, so reg_sz in lower case is refused.
DWORD parseType(const std::string& name) {
  for (const TypeName& t : kTypes) {
    if (name == t.name) return t.type;
  }
  throw std::runtime_error("unknown value type " + name);
}

std::wstring wide(const std::string& text) {
  return utf8ToUtf16(text);
}
std::string narrow(const std::wstring& text) {
  return utf16ToUtf8(text);
}

std::string errorText(LSTATUS rc) {
  switch (rc) {
    case ERROR_FILE_NOT_FOUND:
      return "not found";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_BAD_PATHNAME:
      return "bad key path";
    default:
      return "error " + std::to_string(rc);
  }
}

// Throws on any code but ERROR_SUCCESS, with what as the prefix, as in "cannot open the key: not
// found". Callers can therefore go on as if the call succeeded.
void check(LSTATUS rc, const std::string& what) {
  if (rc != ERROR_SUCCESS) throw std::runtime_error(what + ": " + errorText(rc));
}

struct KeyPath {
  HKEY root;
  std::wstring sub;
};

// Splits at the first backslash and upper-cases just the root: hklm\Software\X gives
// HKEY_LOCAL_MACHINE and Software\X. Without a backslash the whole text is the root and sub stays
// empty, which stands for the root key itself.
KeyPath parseKey(const std::string& text) {
  const std::size_t slash = text.find('\\');
  std::string root = text.substr(0, slash);
  for (char& c : root) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  KeyPath key{};
  if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE")
    key.root = HKEY_LOCAL_MACHINE;
  else if (root == "HKCU" || root == "HKEY_CURRENT_USER")
    key.root = HKEY_CURRENT_USER;
  else if (root == "HKU" || root == "HKEY_USERS")
    key.root = HKEY_USERS;
  else if (root == "HKCR" || root == "HKEY_CLASSES_ROOT")
    key.root = HKEY_CLASSES_ROOT;
  else
    throw std::runtime_error("unknown root key " + root + " (HKLM, HKCU, HKU or HKCR)");
  if (slash != std::string::npos) key.sub = wide(text.substr(slash + 1));
  return key;
}

// Key handle closed at the end of the verb.
struct Key {
  // Filled by passing its address to the open or create call. Do not copy a Key that holds a
  // handle: both destructors would close it.
  HKEY handle = nullptr;
  ~Key() {
    if (handle != nullptr) RegCloseKey(handle);
  }
};

std::string bytesToHex(const std::vector<BYTE>& bytes) {
  std::string out;
  char two[3];
  for (BYTE b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Separators are dropped before the digits are paired, so "0a,ff" gives the bytes 0a and ff, and
// "1:2" gives the single byte 12. A 0x prefix is refused because x is not a hex digit. Empty text
// gives no bytes.
std::vector<BYTE> hexToBytes(const std::string& hex) {
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits.push_back(c);
    else if (c != ' ' && c != ',' && c != ':')
      throw std::runtime_error("bad hex data " + hex);
  }
  if (digits.size() % 2 != 0) throw std::runtime_error("odd number of hex digits in " + hex);
  std::vector<BYTE> out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    out.push_back(static_cast<BYTE>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

ULONGLONG parseNumber(const std::string& text) {
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an older error would
  // otherwise be taken for one of this call.
  errno = 0;
  // Base 0 follows the C prefixes: 0x10 is 16, 010 is 8 and 10 is ten. The check on end then
  // refuses leftover text, as in 12x.
  ULONGLONG value = std::strtoull(text.c_str(), &end, 0);
  if (text.empty() || *end != 0 || errno != 0) throw std::runtime_error("not a number: " + text);
  return value;
}

// The data of a value as the tool shows it.
std::vector<std::string> render(DWORD type, const std::vector<WCHAR>& units, const std::vector<BYTE>& bytes,
                                DWORD size) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_LINK: {
      // size counts bytes, the buffer holds 16-bit units. Stored text may end in one zero, several
      // or none, so the trailing ones are stripped instead of assuming exactly one.
      std::wstring text(units.data(), size / 2);
      while (!text.empty() && text.back() == 0) text.pop_back();
      return {narrow(text)};
    }
    case REG_MULTI_SZ: {
      std::vector<std::string> lines;
      std::wstring current;
      for (DWORD i = 0; i < size / 2; ++i) {
        if (units[i] == 0) {
          // A zero with nothing collected before it ends the list. The units a 0 b 0 0 give the
          // lines a and b, and the last zero stops the loop.
          if (current.empty()) break;
          lines.push_back(narrow(current));
          current.clear();
        } else {
          current.push_back(units[i]);
        }
      }
      // Keeps a last text whose terminating zero is absent from the stored data.
      if (!current.empty()) lines.push_back(narrow(current));
      return lines;
    }
    case REG_DWORD:
      // The registry does not force the size to fit the type. A REG_DWORD that is not 4 bytes long
      // drops out of the switch and is shown as hex, and REG_QWORD is handled the same way with 8.
      if (size == 4) {
        DWORD d;
        std::memcpy(&d, bytes.data(), 4);
        return {std::to_string(d)};
      }
      break;
    case REG_QWORD:
      if (size == 8) {
        ULONGLONG q;
        std::memcpy(&q, bytes.data(), 8);
        return {std::to_string(q)};
      }
      break;
    default:
      break;
  }
  // The buffer is longer than the value, so only its first size bytes are shown.
  return {bytesToHex(std::vector<BYTE>(bytes.begin(), bytes.begin() + size))};
}

bool isStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
}

// Reads a value, string types into code units, others into bytes.
LSTATUS readValue(HKEY key, const std::wstring& name, DWORD& type, std::vector<WCHAR>& units, std::vector<BYTE>& bytes,
                  DWORD& size) {
  size = 0;
  // With no buffer, this call reports just the type and the size in bytes; the type then decides
  // which buffer the second call fills.
  LSTATUS rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  // The spare element leaves room for an odd size, which the division rounds down: 5 bytes need 5
  // / 2 + 1 = 3 units. It also gives an empty value a buffer that is not null.
  units.assign(size / 2 + 1, 0);
  bytes.assign(size + 1, 0);
  BYTE* target = isStringType(type) ? reinterpret_cast<BYTE*>(units.data()) : bytes.data();
  return RegQueryValueExW(key, name.c_str(), nullptr, &type, target, &size);
}

int usage() {
  std::fprintf(stderr,
               "usage: winsim reg [--64] set KEY NAME TYPE VALUE...\n"
               "       winsim reg [--64] get KEY NAME\n"
               "       winsim reg [--64] delete KEY [NAME]\n"
               "       winsim reg [--64] list KEY\n");
  return 2;
}

int set(const KeyPath& path, REGSAM view, int argc, char** argv) {
  if (argc < 3) return usage();
  const std::wstring name = wide(argv[0]);
  const DWORD type = parseType(argv[1]);
  Key key;
  // Opens the key when it exists and otherwise creates it together with its missing parents.
  check(
      RegCreateKeyExW(path.root, path.sub.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key.handle, nullptr),
      "cannot create the key");
  std::vector<WCHAR> units;
  std::vector<BYTE> bytes;
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK) {
    if (argc != 3) return usage();
    std::wstring text = wide(argv[2]);
    units.assign(text.begin(), text.end());
    // Link data is stored without a terminating zero. For the other two types the zero counts in
    // the size, so "ab" is written as 3 units, 6 bytes.
    if (type != REG_LINK) units.push_back(0);
    size = static_cast<DWORD>(units.size() * 2);
    data = reinterpret_cast<const BYTE*>(units.data());
  } else if (type == REG_MULTI_SZ) {
    // Every text gets its own zero and one more closes the list: the values a and b become a 0 b 0
    // 0, which is 10 bytes.
    for (int i = 2; i < argc; ++i) {
      std::wstring text = wide(argv[i]);
      units.insert(units.end(), text.begin(), text.end());
      units.push_back(0);
    }
    units.push_back(0);
    size = static_cast<DWORD>(units.size() * 2);
    data = reinterpret_cast<const BYTE*>(units.data());
  } else if (type == REG_DWORD || type == REG_QWORD) {
    if (argc != 3) return usage();
    ULONGLONG value = parseNumber(argv[2]);
    if (type == REG_DWORD && value > 0xFFFFFFFFull) throw std::runtime_error("too large for REG_DWORD");
    bytes.resize(type == REG_DWORD ? 4 : 8);
    // Windows is little-endian, so the first 4 bytes of value are its low half. The range check
    // above makes sure that nothing is lost for a REG_DWORD.
    std::memcpy(bytes.data(), &value, bytes.size());
    size = static_cast<DWORD>(bytes.size());
    data = bytes.data();
  } else {
    if (argc != 3) return usage();
    // REG_BINARY and REG_NONE end up here. Empty hex text is accepted and writes a value of size
    // 0.
    bytes = hexToBytes(argv[2]);
    size = static_cast<DWORD>(bytes.size());
    data = bytes.empty() ? nullptr : bytes.data();
  }
  check(RegSetValueExW(key.handle, name.c_str(), 0, type, data, size), "cannot set the value");
  return 0;
}

int get(const KeyPath& path, REGSAM view, int argc, char** argv) {
  if (argc != 1) return usage();
  Key key;
  check(RegOpenKeyExW(path.root, path.sub.c_str(), 0, KEY_QUERY_VALUE | view, &key.handle), "cannot open the key");
  DWORD type = 0, size = 0;
  std::vector<WCHAR> units;
  std::vector<BYTE> bytes;
  check(readValue(key.handle, wide(argv[0]), type, units, bytes, size), "cannot read the value");
  for (const std::string& line : render(type, units, bytes, size)) std::printf("%s\n", line.c_str());
  return 0;
}

// With a NAME just that value goes; without one, the key goes with its whole tree.
int remove(const KeyPath& path, REGSAM view, int argc, char** argv) {
  if (argc > 1) return usage();
  if (argc == 1) {
    Key key;
    check(RegOpenKeyExW(path.root, path.sub.c_str(), 0, KEY_SET_VALUE | view, &key.handle), "cannot open the key");
    check(RegDeleteValueW(key.handle, wide(argv[0]).c_str()), "cannot delete the value");
    return 0;
  }
  const std::size_t slash = path.sub.rfind(L'\\');
  if (path.sub.empty()) throw std::runtime_error("a root key is not deleted");
  Key parent;
  // SOFTWARE\A\B splits into the parent SOFTWARE\A and the leaf B. A key directly below the root
  // has an empty parent path, which opens the root itself.
  const std::wstring parentPath = slash == std::wstring::npos ? std::wstring() : path.sub.substr(0, slash);
  const std::wstring leaf = slash == std::wstring::npos ? path.sub : path.sub.substr(slash + 1);
  check(RegOpenKeyExW(path.root, parentPath.c_str(), 0, KEY_ALL_ACCESS | view, &parent.handle),
        "cannot open the parent key");
  {
    // The inner scope closes the key's own handle before the key is deleted through its parent.
    Key self;
    check(RegOpenKeyExW(parent.handle, leaf.c_str(), 0, KEY_ALL_ACCESS | view, &self.handle), "cannot open the key");
    // With a null subkey this empties the key but leaves the key itself. It has to come first,
    // because RegDeleteKeyExW refuses a key that still has subkeys.
    check(RegDeleteTreeW(self.handle, nullptr), "cannot delete below the key");
  }
  check(RegDeleteKeyExW(parent.handle, leaf.c_str(), view, 0), "cannot delete the key");
  return 0;
}

int list(const KeyPath& path, REGSAM view, int argc, char** argv) {
  if (argc != 0) return usage();
  Key key;
  check(RegOpenKeyExW(path.root, path.sub.c_str(), 0, KEY_READ | view, &key.handle), "cannot open the key");
  WCHAR name[16384];
  for (DWORD i = 0;; ++i) {
    // The call takes the buffer size here and overwrites it with the length of the name, so it is
    // set again in each round.
    DWORD length = 16384;
    // Any failure ends the loop, the regular end of the list included.
    if (RegEnumKeyExW(key.handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::printf("%s\\\n", narrow(std::wstring(name, length)).c_str());
  }
  for (DWORD i = 0;; ++i) {
    DWORD length = 16384;
    if (RegEnumValueW(key.handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::wstring valueName(name, length);
    DWORD type = 0, size = 0;
    std::vector<WCHAR> units;
    std::vector<BYTE> bytes;
    // A value that cannot be read is left out and the listing goes on.
    if (readValue(key.handle, valueName, type, units, bytes, size) != ERROR_SUCCESS) continue;
    std::string data;
    // Keeps a REG_MULTI_SZ on one line: the texts a and b are shown as a | b.
    for (const std::string& line : render(type, units, bytes, size)) data += (data.empty() ? "" : " | ") + line;
    std::printf("%s %s %s\n", valueName.empty() ? "(default)" : narrow(valueName).c_str(), typeName(type).c_str(),
                data.c_str());
  }
  return 0;
}

} // namespace

int verbReg(int argc, char** argv) {
  REGSAM view = 0;
  // The flag counts only as the first word. Shifting argc and argv past it lets the rest use the
  // same positions with or without it.
  if (argc > 0 && std::strcmp(argv[0], "--64") == 0) {
    view = KEY_WOW64_64KEY;
    --argc;
    ++argv;
  }
  if (argc < 2) return usage();
  const std::string action = argv[0];
  // Parsed before the action is compared, so an unknown root key throws even when the action is
  // unknown too.
  const KeyPath path = parseKey(argv[1]);
  if (action == "set") return set(path, view, argc - 2, argv + 2);
  if (action == "get") return get(path, view, argc - 2, argv + 2);
  if (action == "delete") return remove(path, view, argc - 2, argv + 2);
  if (action == "list") return list(path, view, argc - 2, argv + 2);
  return usage();
}

} // namespace winsim::tool
