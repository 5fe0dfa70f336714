// The Reg* functions over the machine's registry store, with the WOW64 views a 32-bit process
// sees on 64-bit Windows.
#include "registry/store.h"

#include "core/kernel.h"
#include "tokens/token.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace winsim::reg {
namespace {

// Carries out the registry calls as short operations on a Store. A call first turns its HKEY into
// a Base (root, logical path, row id, access rights) and checks rights, then does its store work
// inside guarded, which holds the store's lock. Paths stay logical in handles; physicalPath folds
// them and adds the 32-bit redirection when a key is looked up by path. An opened handle also
// carries its row id, so value calls reach the row without a path. Changes sit between begin and
// commit, and a body that gives up after begin rolls back itself.
struct KeyObject : KernelObject {
  // The key's row in the store. The handle does not keep the row alive: after a deletion, keyById
  // finds nothing for this id.
  std::int64_t id = 0;
  RootId root = MachineRootId;
  // The path as the caller named it, before redirection: later relative opens are redirected
  // from it, so that a shared key below a redirected one is still found.
  std::vector<Units> logical;
};

// What an HKEY comes down to, in one form for predefined and opened keys, so that the calls need
// not tell them apart when they build paths.
struct Base {
  RootId root = MachineRootId;
  std::vector<Units> logical;
  std::int64_t id = 0; // 0 for a predefined key whose physical key is looked up by path
  DWORD access = 0;
};

bool isPredefined(HKEY key) {
  auto v = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(key));
  // The range is tested on the low 32 bits, so both 0x80000002 and its sign-extended form
  // 0xFFFFFFFF80000002 count as predefined, while a small handle value such as 0x44 does not.
  return (reinterpret_cast<ULONG_PTR>(key) >> 31) != 0 && v >= 0x80000000u && v <= 0x80000006u;
}

Units ascii(const char* text) {
  Units u;
  for (; *text != 0; ++text) u.push_back(static_cast<char16_t>(*text));
  return u;
}

LSTATUS baseOf(HKEY key, Base& base) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  if (isPredefined(key)) {
    // Predefined keys pass the access tests on Base; whether the account may change machine keys
    // is asked separately, through checkMachineAccess.
    base.access = KEY_ALL_ACCESS;
    if (key == HKEY_LOCAL_MACHINE) {
      base.root = MachineRootId;
      base.id = MachineRootId;
    } else if (key == HKEY_USERS) {
      base.root = UsersRootId;
      base.id = UsersRootId;
    } else if (key == HKEY_CURRENT_USER) {
      base.root = CurrentUserRootId;
      base.id = CurrentUserRootId;
    } else if (key == HKEY_CLASSES_ROOT) {
      base.root = MachineRootId;
      // A path instead of an id: the key is an ordinary one below HKLM\SOFTWARE, so it is looked
      // up at each use under the redirection rules.
      base.logical = {ascii("SOFTWARE"), ascii("Classes")};
    } else {
      return ERROR_INVALID_HANDLE;
    }
    return ERROR_SUCCESS;
  }
  auto object = lookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
  if (!object) return ERROR_INVALID_HANDLE;
  base.root = object->root;
  base.logical = object->logical;
  base.id = object->id;
  base.access = handleAccess(reinterpret_cast<HANDLE>(key));
  return ERROR_SUCCESS;
}

// Splits a subkey path: it may not start with a backslash; doubled and trailing ones are ignored.
LSTATUS splitPath(const wchar_t* subKey, std::vector<Units>& parts) {
  // No subkey means the base key itself: parts stays empty and the callers test for that.
  if (subKey == nullptr) return ERROR_SUCCESS;
  const Units text = toUnits(subKey);
  if (text.empty()) return ERROR_SUCCESS;
  if (text.front() == u'\\') return ERROR_BAD_PATHNAME;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u'\\', start);
    if (end == Units::npos) end = text.size();
    // The limit of 255 units holds for one component, not for the whole path.
    if (end - start > 255) return ERROR_INVALID_PARAMETER;
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

bool startsWith(const std::vector<Units>& folded, std::size_t from, std::initializer_list<const char*> prefix) {
  // The caller must pass a from no greater than the size, or the unsigned subtraction wraps.
  // isShared passes 2 after it has made sure of two components.
  if (folded.size() - from < prefix.size()) return false;
  std::size_t i = from;
  for (const char* p : prefix) {
    if (folded[i++] != ascii(p)) return false;
  }
  return true;
}

// Keys below HKLM\SOFTWARE that both views share (one physical key), as on Windows 7 and
// Windows Server 2008 R2; every other key below SOFTWARE is redirected to Wow6432Node.
bool isShared(const std::vector<Units>& folded) {
  // folded[0] is SOFTWARE.
  if (folded.size() < 2) return false;
  // Classes is shared except for the listed subkeys and what lies below them:
  // SOFTWARE\Classes\.txt is one key for both views, SOFTWARE\Classes\CLSID is not.
  if (folded[1] == ascii("CLASSES")) {
    for (const char* redirected : {"CLSID", "DIRECTSHOW", "INTERFACE", "MEDIA TYPE", "MEDIAFOUNDATION"}) {
      if (folded.size() >= 3 && folded[2] == ascii(redirected)) return false;
    }
    return true;
  }
  if (folded[1] == ascii("POLICIES") || folded[1] == ascii("REGISTEREDAPPLICATIONS")) return true;
  if (folded[1] != ascii("MICROSOFT")) return false;
  // Each entry is a path below SOFTWARE\Microsoft, matched from folded[2] on. The names are
  // compared with folded components by plain equality, so a new entry must be written in upper
  // case like these or it will not match.
  static const std::initializer_list<const char*> sharedBelowMicrosoft[] = {
      {"COM3"},
      {"CRYPTOGRAPHY", "CALAIS"},
      {"EVENTSYSTEM"},
      {"NOTEPAD", "DEFAULTFONTS"},
      {"OLE"},
      {"RAS"},
      {"RPC"},
      {"SOFTWARE", "MICROSOFT", "SHARED TOOLS", "MSINFO"},
      {"TRANSACTION SERVER"},
      {"WINDOWS", "CURRENTVERSION", "CONTROL PANEL", "CURSORS", "SCHEMES"},
      {"WINDOWS", "CURRENTVERSION", "EXPLORER", "AUTOPLAYHANDLERS"},
      {"WINDOWS", "CURRENTVERSION", "EXPLORER", "DRIVEICONS"},
      {"WINDOWS", "CURRENTVERSION", "EXPLORER", "KINDMAP"},
      {"WINDOWS", "CURRENTVERSION", "GROUP POLICY"},
      {"WINDOWS", "CURRENTVERSION", "POLICIES"},
      {"WINDOWS", "CURRENTVERSION", "PREVIEWHANDLERS"},
      {"WINDOWS", "CURRENTVERSION", "SETUP"},
      {"WINDOWS", "CURRENTVERSION", "TELEPHONY", "LOCATIONS"},
      {"WINDOWS NT", "CURRENTVERSION", "CONSOLE"},
      {"WINDOWS NT", "CURRENTVERSION", "FONTDPI"},
      {"WINDOWS NT", "CURRENTVERSION", "FONTLINK"},
      {"WINDOWS NT", "CURRENTVERSION", "FONTMAPPER"},
      {"WINDOWS NT", "CURRENTVERSION", "FONTS"},
      {"WINDOWS NT", "CURRENTVERSION", "FONTSUBSTITUTES"},
      {"WINDOWS NT", "CURRENTVERSION", "GRE_INITIALIZE"},
      {"WINDOWS NT", "CURRENTVERSION", "IMAGE FILE EXECUTION OPTIONS"},
      {"WINDOWS NT", "CURRENTVERSION", "LANGUAGEPACK"},
      {"WINDOWS NT", "CURRENTVERSION", "NETWORKCARDS"},
      {"WINDOWS NT", "CURRENTVERSION", "PERFLIB"},
      {"WINDOWS NT", "CURRENTVERSION", "PORTS"},
      {"WINDOWS NT", "CURRENTVERSION", "PRINT"},
      {"WINDOWS NT", "CURRENTVERSION", "PROFILELIST"},
      {"WINDOWS NT", "CURRENTVERSION", "TIME ZONES"},
  };
  // A key at or below a prefix is shared, its parents are not: under Windows NT\CurrentVersion the
  // key Fonts is shared, while CurrentVersion itself is redirected.
  for (const auto& prefix : sharedBelowMicrosoft) {
    if (startsWith(folded, 2, prefix)) return true;
  }
  return false;
}

// One key path in three forms. parts and folded must keep the same length and order, since
// openOrCreate walks both with one index.
struct Physical {
  std::vector<Units> parts;  // as stored (the Wow6432Node part added when redirected)
  Units foldedPath;          // the store's path key
  std::vector<Units> folded; // per component
};

Units rootName(RootId root) {
  switch (root) {
    case MachineRootId:
      return u"\\MACHINE";
    case UsersRootId:
      return u"\\USER";
    default:
      return u"\\CURRENT_USER";
  }
}

Physical physicalPath(RootId root, const std::vector<Units>& logical, bool view64) {
  Physical p;
  p.parts = logical;
  for (const Units& part : logical) p.folded.push_back(foldName(part));
  // Redirection concerns HKLM\SOFTWARE in the 32-bit view. SOFTWARE\Foo becomes
  // \MACHINE\SOFTWARE\WOW6432NODE\FOO, and SOFTWARE alone becomes its Wow6432Node key. A path that
  // already names Wow6432Node is left as it is, or the component would appear twice.
  if (root == MachineRootId && !view64 && !p.folded.empty() && p.folded[0] == ascii("SOFTWARE")) {
    bool already = p.folded.size() >= 2 && p.folded[1] == ascii("WOW6432NODE");
    if (!already && !isShared(p.folded)) {
      p.parts.insert(p.parts.begin() + 1, ascii("Wow6432Node"));
      p.folded.insert(p.folded.begin() + 1, ascii("WOW6432NODE"));
    }
  }
  p.foldedPath = rootName(root);
  for (const Units& f : p.folded) p.foldedPath += u"\\" + f;
  return p;
}

LSTATUS viewOf(REGSAM sam, bool& view64) {
  // KEY_WOW64_RES is the two view flags together, and asking for both views at once is an error.
  if ((sam & KEY_WOW64_RES) == KEY_WOW64_RES) return ERROR_INVALID_PARAMETER;
  // The process is 32-bit: without a flag it sees the 32-bit view.
  view64 = (sam & KEY_WOW64_64KEY) != 0;
  return ERROR_SUCCESS;
}

DWORD grantedAccess(REGSAM sam) {
  // The view flags choose a path and are no rights, so they are not kept with the handle.
  DWORD a = sam & ~static_cast<DWORD>(KEY_WOW64_RES);
  if (a & GENERIC_READ) a |= KEY_READ;
  if (a & GENERIC_WRITE) a |= KEY_WRITE;
  if (a & GENERIC_EXECUTE) a |= KEY_EXECUTE;
  if (a & (GENERIC_ALL | MAXIMUM_ALLOWED)) a |= KEY_ALL_ACCESS;
  // The generic bits go once they have been spelled out, because later checks test specific
  // rights: GENERIC_READ becomes KEY_READ, which passes the KEY_QUERY_VALUE test and fails the one
  // for KEY_SET_VALUE.
  return a & ~static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
}

// HKEY_LOCAL_MACHINE's keys, as Windows sets them up, let Users read and only administrators and
// SYSTEM change anything.
constexpr DWORD kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

bool mayChangeMachineKeys() {
  // A machine being made has no accounts to ask yet.
  if (fillingMachine()) return true;
  std::shared_ptr<Token> token;
  try {
    token = effectiveToken();
  } catch (...) {
    return true;
  }
  if (!token) return true;
  static const SidBytes administrators = makeSid(5, {32, 544});
  static const SidBytes system = makeSid(5, {18});
  const TokenData data = token->snapshot();
  return data.isMember(administrators) || data.isMember(system);
}

LSTATUS checkMachineAccess(RootId root, DWORD access) {
  // Requests without write rights, and those for other roots, pass without the token being asked
  // for.
  if (root != MachineRootId || (access & kWriteRights) == 0) return ERROR_SUCCESS;
  return mayChangeMachineKeys() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Makes a new object and handle at every call, even for a key that is already open. The access
// given here is what baseOf later reads back through handleAccess.
HKEY newHandle(std::int64_t id, RootId root, std::vector<Units> logical, DWORD access) {
  auto object = std::make_shared<KeyObject>();
  object->id = id;
  object->root = root;
  object->logical = std::move(logical);
  return reinterpret_cast<HKEY>(insertHandle(object, access));
}

bool isStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
}

// Data in from the caller: string types are WCHAR arrays counted two bytes per code unit.
std::string dataFromCaller(DWORD type, const BYTE* data, DWORD cb) {
  if (data == nullptr || cb == 0) return std::string();
  if (!isStringType(type)) return std::string(reinterpret_cast<const char*>(data), cb);
  const WCHAR* w = reinterpret_cast<const WCHAR*>(data);
  std::string out;
  out.reserve(cb);
  // Units are stored low byte first whatever the machine's own order, and dataToCaller puts them
  // together the same way: the unit 0041 is kept as 41 00.
  for (DWORD i = 0; i < cb / 2; ++i) {
    out.push_back(static_cast<char>(w[i] & 0xFF));
    out.push_back(static_cast<char>((w[i] >> 8) & 0xFF));
  }
  if (cb % 2 != 0) out.push_back(static_cast<char>(w[cb / 2] & 0xFF));
  return out;
}

// The caller must have checked that out has room for data.size() bytes. Empty data leaves the
// buffer untouched.
void dataToCaller(DWORD type, const std::string& data, BYTE* out) {
  if (data.empty()) return;
  if (!isStringType(type)) {
    std::memcpy(out, data.data(), data.size());
    return;
  }
  WCHAR* w = reinterpret_cast<WCHAR*>(out);
  const std::size_t n = data.size();
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    w[i / 2] = static_cast<WCHAR>(static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8));
  }
  if (n % 2 != 0) {
    // The odd last byte is the low byte of a code unit on a little-endian machine.
    WCHAR& last = w[n / 2];
    last = static_cast<WCHAR>((static_cast<std::uint32_t>(last) & ~0xFFu) | static_cast<unsigned char>(data[n - 1]));
  }
}

// Runs one API call under the store's lock; store failures become the registry's I/O error.
template <class F>
LSTATUS guarded(F&& body) {
  // The lock is a plain mutex, so a body must not call anything that enters guarded again.
  // bad_alloc has to be caught before std::exception, from which it derives, or running out of
  // memory would be reported as an I/O error.
  try {
    Store& store = currentStore();
    std::lock_guard<std::mutex> guard(store.lock);
    // The inner try rolls back while the lock is still held. It acts on exceptions alone: a body
    // that returns an error code after begin must roll back first, or the transaction stays open.
    try {
      return body(store);
    } catch (...) {
      store.rollback();
      throw;
    }
  } catch (const StoreError&) {
    return ERROR_REGISTRY_IO_FAILED;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

// The physical key a handle names: its own id, or, for a predefined key, the key at its path.
std::optional<KeyRow> keyOfBase(Store& store, const Base& base) {
  // An empty result means a deleted key when the base has an id, and a path that does not exist
  // when it has none; callers choose their error code by that.
  if (base.id != 0) return store.keyById(base.id);
  return store.findKey(physicalPath(base.root, base.logical, false).foldedPath);
}

LSTATUS openOrCreate(HKEY key, const wchar_t* subKey, REGSAM sam, bool create, DWORD options, const wchar_t* cls,
                     PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  Base base;
  LSTATUS rc = baseOf(key, base);
  if (rc != ERROR_SUCCESS) return rc;
  bool view64 = false;
  rc = viewOf(sam, view64);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<Units> parts;
  rc = splitPath(subKey, parts);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<Units> logical = base.logical;
  logical.insert(logical.end(), parts.begin(), parts.end());
  DWORD access = grantedAccess(sam);
  // Rights are settled here, at opening; later calls on the handle test the access stored with it.
  if (checkMachineAccess(base.root, access) != ERROR_SUCCESS) {
    // MAXIMUM_ALLOWED asks for what may be had: reading.
    if ((sam & MAXIMUM_ALLOWED) == 0) return ERROR_ACCESS_DENIED;
    access &= ~kWriteRights;
  }
  return guarded([&](Store& store) -> LSTATUS {
    // The row is already known, so neither the path nor the view matters. HKEY_CLASSES_ROOT has no
    // id and goes on to the lookup by path.
    if (parts.empty() && base.id != 0) {
      // A new handle to the same key.
      if (!store.keyById(base.id)) return ERROR_KEY_DELETED;
      *result = newHandle(base.id, base.root, logical, access);
      if (disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
      return ERROR_SUCCESS;
    }
    Physical p = physicalPath(base.root, logical, view64);
    if (!create) {
      auto row = store.findKey(p.foldedPath);
      if (!row) return ERROR_FILE_NOT_FOUND;
      *result = newHandle(row->id, base.root, logical, access);
      return ERROR_SUCCESS;
    }
    const bool wantVolatile = (options & REG_OPTION_VOLATILE) != 0;
    // Creating needs the right to create, whatever access was asked for: a caller who may only
    // read can open an existing machine key through this path but cannot make a new one.
    if (checkMachineAccess(base.root, KEY_CREATE_SUB_KEY) != ERROR_SUCCESS && !store.findKey(p.foldedPath)) {
      return ERROR_ACCESS_DENIED;
    }
    // One transaction covers all the components, so a failure halfway leaves no chain of half-made
    // parents. The root's id doubles as the id of its row, where the walk starts.
    store.begin();
    std::int64_t parent = base.root;
    bool parentVolatile = false;
    bool created = false;
    Units path = rootName(base.root);
    // Walks down from the root, not from the base key, and creates what is missing on the way.
    // path grows by one folded component per step and is the key each row is found by.
    for (std::size_t i = 0; i < p.parts.size(); ++i) {
      path += u"\\" + p.folded[i];
      auto row = store.findKey(path);
      if (row) {
        parent = row->id;
        parentVolatile = row->isVolatile;
        created = false;
        continue;
      }
      // A key that is to last cannot hang below a volatile one, which will not outlive the
      // session.
      if (parentVolatile && !wantVolatile) {
        store.rollback();
        return ERROR_CHILD_MUST_BE_VOLATILE;
      }
      const bool last = i + 1 == p.parts.size();
      parent = store.insertKey(parent, p.parts[i], path, wantVolatile, last && cls != nullptr ? toUnits(cls) : Units());
      parentVolatile = wantVolatile;
      // After the loop this tells whether the last component was new: an existing row sets it back
      // to false. With A present and A\B missing it ends true, with both present false.
      created = true;
    }
    // The commit comes before the handle, so a commit that throws leaves the caller without one.
    store.commit();
    *result = newHandle(parent, base.root, logical, access);
    if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

Units valueKey(const wchar_t* name) {
  return foldName(toUnits(name));
}

LSTATUS deleteKeyIn(HKEY key, const wchar_t* subKey, bool view64) {
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  Base base;
  LSTATUS rc = baseOf(key, base);
  if (rc != ERROR_SUCCESS) return rc;
  // Asks for the account's rights on the root; the access the handle was opened with is not
  // consulted.
  if (checkMachineAccess(base.root, DELETE) != ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
  std::vector<Units> parts;
  rc = splitPath(subKey, parts);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<Units> logical = base.logical;
  logical.insert(logical.end(), parts.begin(), parts.end());
  return guarded([&](Store& store) -> LSTATUS {
    std::optional<KeyRow> row;
    if (parts.empty() && base.id != 0) {
      row = store.keyById(base.id);
      if (!row) return ERROR_KEY_DELETED;
    } else {
      row = store.findKey(physicalPath(base.root, logical, view64).foldedPath);
      if (!row) return ERROR_FILE_NOT_FOUND;
    }
    // The ids up to CurrentUserRootId are taken as the roots, which cannot be deleted.
    if (row->id <= CurrentUserRootId) return ERROR_ACCESS_DENIED;
    store.begin();
    // A key with subkeys is refused, as on Windows; RegDeleteTreeW is the call that removes a
    // whole branch.
    if (store.childCount(row->id) != 0) {
      store.rollback();
      return ERROR_ACCESS_DENIED;
    }
    store.deleteKey(row->id);
    store.commit();
    return ERROR_SUCCESS;
  });
}

// Goes down to the leaves first, so that no row loses its parent before it is deleted itself. It
// opens no transaction and must run inside the caller's.
void deleteSubtree(Store& store, std::int64_t id) {
  for (const auto& child : store.children(id)) deleteSubtree(store, child.first);
  store.deleteKey(id);
}

} // namespace
} // namespace winsim::reg

using namespace winsim::reg;

namespace {

// Copies a stored name into a caller's buffer (the caller checked its size) with its terminator;
// answers the length without the terminator.
DWORD copyTerminated(const winsim::reg::Units& text, LPWSTR target) {
  for (std::size_t i = 0; i < text.size(); ++i) target[i] = static_cast<WCHAR>(text[i]);
  target[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

} // namespace

extern "C" {

// Shares the path handling of RegCreateKeyExW but with create off: nothing is written, and a
// missing key gives ERROR_FILE_NOT_FOUND.
LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  return openOrCreate(hKey, lpSubKey, samDesired, false, 0, nullptr, phkResult, nullptr);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition) {
  return openOrCreate(hKey, lpSubKey, samDesired, true, dwOptions, lpClass, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  if (isPredefined(hKey)) return ERROR_SUCCESS;
  // The type is checked before closing, so that a handle to some other kind of object is refused
  // instead of closed.
  if (hKey == nullptr || !winsim::lookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(hKey))) {
    return ERROR_INVALID_HANDLE;
  }
  return CloseHandle(reinterpret_cast<HANDLE>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  if (lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  Base base;
  LSTATUS rc = baseOf(hKey, base);
  if (rc != ERROR_SUCCESS) return rc;
  if ((base.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const Units folded = valueKey(lpValueName);
  return guarded([&](Store& store) -> LSTATUS {
    std::int64_t id = base.id;
    if (id == 0) {
      auto row = keyOfBase(store, base);
      if (!row) return ERROR_FILE_NOT_FOUND;
      id = row->id;
    }
    auto value = store.getValue(id, folded);
    // The second lookup, made only when the value is missing, tells a missing value from a key
    // deleted behind the handle.
    if (!value) return store.keyById(id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    if (lpType != nullptr) *lpType = value->type;
    const DWORD size = static_cast<DWORD>(value->data.size());
    if (lpcbData == nullptr) return ERROR_SUCCESS;
    if (lpData == nullptr) {
      *lpcbData = size;
      return ERROR_SUCCESS;
    }
    // The caller learns the size needed and the buffer stays untouched: a 10-byte value and a
    // count of 4 give 10 and ERROR_MORE_DATA. The type has been reported by then.
    if (*lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    dataToCaller(value->type, value->data, lpData);
    *lpcbData = size;
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
  if (lpData == nullptr && cbData != 0) return ERROR_NOACCESS;
  Base base;
  LSTATUS rc = baseOf(hKey, base);
  if (rc != ERROR_SUCCESS) return rc;
  if ((base.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  // An opened handle was checked when it was opened. A predefined key skipped that and holds
  // KEY_ALL_ACCESS from baseOf, so the account must be asked about here.
  if (isPredefined(hKey) && checkMachineAccess(base.root, KEY_SET_VALUE) != ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
  const Units name = toUnits(lpValueName);
  if (name.size() > 16383) return ERROR_INVALID_PARAMETER;
  const Units folded = foldName(name);
  if (lpData != nullptr && cbData >= 2 && (dwType == REG_SZ || dwType == REG_EXPAND_SZ || dwType == REG_MULTI_SZ)) {
    // A string counted without its terminator, while one follows it in memory, is stored with
    // it, as Windows does for this common slip.
    const WCHAR* text = reinterpret_cast<const WCHAR*>(lpData);
    if (cbData % 2 == 0 && text[cbData / 2 - 1] != 0 && text[cbData / 2] == 0) cbData += 2;
  }
  return guarded([&](Store& store) -> LSTATUS {
    const std::string data = dataFromCaller(dwType, lpData, cbData);
    store.begin();
    auto row = keyOfBase(store, base);
    if (!row) {
      store.rollback();
      // A base with an id was opened once, so its key has since been deleted; without an id the
      // path was not found.
      return base.id != 0 ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    }
    store.setValue(row->id, name, folded, dwType, data);
    store.commit();
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  Base base;
  LSTATUS rc = baseOf(hKey, base);
  if (rc != ERROR_SUCCESS) return rc;
  if ((base.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (isPredefined(hKey) && checkMachineAccess(base.root, KEY_SET_VALUE) != ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
  const Units folded = valueKey(lpValueName);
  return guarded([&](Store& store) -> LSTATUS {
    store.begin();
    auto row = keyOfBase(store, base);
    if (!row) {
      store.rollback();
      return base.id != 0 ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    }
    bool deleted = store.deleteValue(row->id, folded);
    store.commit();
    return deleted ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  return deleteKeyIn(hKey, lpSubKey, false);
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  bool view64 = false;
  // Only the view is taken from samDesired; with no flag the 32-bit view is used, as in
  // RegDeleteKeyW.
  LSTATUS rc = viewOf(samDesired, view64);
  if (rc != ERROR_SUCCESS) return rc;
  return deleteKeyIn(hKey, lpSubKey, view64);
}

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  Base base;
  LSTATUS rc = baseOf(hKey, base);
  if (rc != ERROR_SUCCESS) return rc;
  if (checkMachineAccess(base.root, DELETE) != ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
  std::vector<Units> parts;
  rc = splitPath(lpSubKey, parts);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<Units> logical = base.logical;
  logical.insert(logical.end(), parts.begin(), parts.end());
  return guarded([&](Store& store) -> LSTATUS {
    store.begin();
    std::optional<KeyRow> row =
        parts.empty() ? keyOfBase(store, base) : store.findKey(physicalPath(base.root, logical, false).foldedPath);
    if (!row) {
      store.rollback();
      return ERROR_FILE_NOT_FOUND;
    }
    // A root may be emptied this way, since its own row stays. The values are taken from index 0
    // again and again, because each deletion changes what the later indexes stand for; the loop
    // ends when index 0 has none.
    if (parts.empty()) {
      // Without a subkey the key itself stays: its values and subkeys go.
      for (const auto& child : store.children(row->id)) deleteSubtree(store, child.first);
      while (auto value = store.valueAt(row->id, 0)) store.deleteValue(row->id, foldName(value->name));
    } else {
      if (row->id <= CurrentUserRootId) {
        store.rollback();
        return ERROR_ACCESS_DENIED;
      }
      deleteSubtree(store, row->id);
    }
    store.commit();
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (lpClass != nullptr && lpcchClass == nullptr) return ERROR_INVALID_PARAMETER;
  Base base;
  LSTATUS rc = baseOf(hKey, base);
  if (rc != ERROR_SUCCESS) return rc;
  if ((base.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
  return guarded([&](Store& store) -> LSTATUS {
    auto key = keyOfBase(store, base);
    if (!key) return base.id != 0 ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    Units name;
    auto child = store.childAt(key->id, dwIndex, name);
    if (!child) return ERROR_NO_MORE_ITEMS;
    // The count passed in includes room for the terminator, the one handed back does not: a name
    // of 3 units needs a count of 4 and returns 3.
    if (*lpcchName <= name.size()) return ERROR_MORE_DATA;
    // Both sizes are checked before anything is copied, so a failed call leaves the two buffers as
    // they were.
    if (lpClass != nullptr && *lpcchClass <= child->className.size()) return ERROR_MORE_DATA;
    *lpcchName = copyTerminated(name, lpName);
    if (lpClass != nullptr) {
      *lpcchClass = copyTerminated(child->className, lpClass);
    }
    if (lpftLastWriteTime != nullptr) {
      lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(child->written);
      lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(child->written >> 32);
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  Base base;
  LSTATUS rc = baseOf(hKey, base);
  if (rc != ERROR_SUCCESS) return rc;
  if ((base.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  return guarded([&](Store& store) -> LSTATUS {
    auto key = keyOfBase(store, base);
    if (!key) return base.id != 0 ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    auto value = store.valueAt(key->id, dwIndex);
    if (!value) return ERROR_NO_MORE_ITEMS;
    if (*lpcchValueName <= value->name.size()) return ERROR_MORE_DATA;
    *lpcchValueName = copyTerminated(value->name, lpValueName);
    if (lpType != nullptr) *lpType = value->type;
    const DWORD size = static_cast<DWORD>(value->data.size());
    if (lpcbData != nullptr) {
      if (lpData != nullptr) {
        // By now the name is copied and its count replaced by the length. A caller who tries again
        // with a larger data buffer must reset that count: after Path it is 4, which the test
        // above would refuse.
        if (*lpcbData < size) {
          *lpcbData = size;
          return ERROR_MORE_DATA;
        }
        dataToCaller(value->type, value->data, lpData);
      }
      *lpcbData = size;
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                                LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                PFILETIME lpftLastWriteTime) {
  if (lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (lpClass != nullptr && lpcchClass == nullptr) return ERROR_INVALID_PARAMETER;
  Base base;
  LSTATUS rc = baseOf(hKey, base);
  if (rc != ERROR_SUCCESS) return rc;
  if ((base.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  return guarded([&](Store& store) -> LSTATUS {
    auto key = keyOfBase(store, base);
    if (!key) return base.id != 0 ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    if (lpClass != nullptr) {
      // Hands back the length without the terminator, so the caller needs one unit more. The
      // counts further down are not filled in on this way out.
      if (*lpcchClass <= key->className.size()) {
        *lpcchClass = static_cast<DWORD>(key->className.size());
        return ERROR_MORE_DATA;
      }
      copyTerminated(key->className, lpClass);
    }
    if (lpcchClass != nullptr) *lpcchClass = static_cast<DWORD>(key->className.size());
    KeyStats st = store.stats(key->id);
    if (lpcSubKeys != nullptr) *lpcSubKeys = st.subKeys;
    if (lpcbMaxSubKeyLen != nullptr) *lpcbMaxSubKeyLen = st.maxSubKeyLen;
    if (lpcbMaxClassLen != nullptr) *lpcbMaxClassLen = st.maxClassLen;
    if (lpcValues != nullptr) *lpcValues = st.values;
    if (lpcbMaxValueNameLen != nullptr) *lpcbMaxValueNameLen = st.maxValueNameLen;
    if (lpcbMaxValueLen != nullptr) *lpcbMaxValueLen = st.maxValueLen;
    // Keys carry no security descriptor of their own here.
    if (lpcbSecurityDescriptor != nullptr) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime != nullptr) {
      lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(key->written);
      lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(key->written >> 32);
    }
    return ERROR_SUCCESS;
  });
}

// Changes are committed before the call that made them returns, so there is nothing left to write
// and only the handle is checked.
LSTATUS WINAPI RegFlushKey(HKEY hKey) {
  Base base;
  return baseOf(hKey, base);
}

LONG WINAPI RegDisableReflectionKey(HKEY hBase) {
  Base base;
  return baseOf(hBase, base);
}

LONG WINAPI RegEnableReflectionKey(HKEY hBase) {
  Base base;
  return baseOf(hBase, base);
}

LONG WINAPI RegQueryReflectionKey(HKEY hBase, BOOL* bIsReflectionDisabled) {
  Base base;
  LONG rc = baseOf(hBase, base);
  // The answer is fixed: the two calls that switch reflection on and off check the handle and
  // store nothing.
  if (rc == ERROR_SUCCESS && bIsReflectionDisabled != nullptr) *bIsReflectionDisabled = TRUE;
  return rc;
}
}
