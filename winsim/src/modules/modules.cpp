// The module table of the process: the program, the system DLLs (whose entry points winsim
// itself implements) and the project's own shared libraries loaded with dlopen. A module handle
// is the address at which the module is mapped, as on Windows; the system DLLs have addresses of
// their own inside winsim.
#include <windows.h>

#include "core/kernel.h"
#include "core/paths.h"
#include "core/text.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Answers the Win32 module calls from one table, built on first use, that holds the program first,
// then the system DLLs, then the libraries loaded with dlopen. A call that needs an entry takes
// the table's lock, finds the entry by handle, name or address, and finishes with it before
// letting go, since another thread's FreeLibrary may erase a library's entry. LoadLibraryExW adds
// entries or counts references, and FreeLibrary takes them away again. GetProcAddress passes the
// entry to resolve, which hands out a symbol only when it lies in the expected image.
struct SystemDll {
  const wchar_t* name;
  // The entry points the module hands out; each is found in winsim when some family defines it.
  std::initializer_list<const char*> exports;
};

// kernel32 has no registry reflection entries (they live in advapi32), so looking them up there
// finds nothing, as on Windows.
const SystemDll systemDlls[] = {
    {L"ntdll.dll", {"NtQueryInformationFile", "RtlNtStatusToDosError", "RtlUpcaseUnicodeChar", "RtlUnwind"}},
    {L"kernel32.dll",
     {"IsWow64Process", "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection", "GetNativeSystemInfo",
      "GetSystemWow64DirectoryW", "K32EnumProcessModules", "GetModuleHandleW", "GetProcAddress", "LoadLibraryW",
      "FreeLibrary"}},
    {L"kernelbase.dll", {}},
    {L"advapi32.dll", {"RegDisableReflectionKey", "RegEnableReflectionKey", "RegQueryReflectionKey"}},
    {L"psapi.dll", {"EnumProcessModules"}},
    {L"rpcrt4.dll", {"UuidCreate", "UuidCreateSequential", "UuidToStringW", "UuidFromStringW", "RpcStringFreeW"}},
    {L"ole32.dll", {}},
    {L"oleaut32.dll", {}},
    {L"shlwapi.dll", {}},
    {L"shell32.dll", {}},
    {L"userenv.dll", {}},
    {L"version.dll", {}},
    {L"netapi32.dll", {}},
    {L"dbghelp.dll", {}},
    {L"msvcrt.dll", {}},
    {L"user32.dll", {}},
};
// Sizes systemImages, so a DLL added to the list gets its own handle address without further
// change.
constexpr std::size_t systemDllCount = sizeof(systemDlls) / sizeof(systemDlls[0]);

// Distinct addresses that stand for the system DLLs' images.
alignas(64) char systemImages[systemDllCount][64];

enum class Kind { Program, System, Library };

// One row of the table. refs decides the life of Library entries alone: FreeLibrary returns before
// touching it for the program and the system DLLs, which therefore stay until the process ends.
struct Module {
  HMODULE handle = nullptr;
  Kind kind = Kind::Library;
  // Null for a system DLL, whose symbols resolve looks up through RTLD_DEFAULT instead. For a
  // library it is the one dlopen reference that FreeLibrary gives back.
  void* dl = nullptr;
  std::string linuxPath;
  std::wstring path;
  std::wstring baseName;
  const SystemDll* system = nullptr;
  int refs = 1;
};

// Folds only A to Z; letters outside ASCII must match exactly in module names.
wchar_t lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool equalNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Accepts both slash kinds, so "C:\dir\a.dll" and "C:/dir/a.dll" both give "a.dll"; a path without
// a slash is returned whole. The result is a view into the argument and must not outlive it.
std::wstring_view baseOf(std::wstring_view path) {
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// A name without an extension means a DLL; a trailing dot says "no extension".
std::wstring withDefaultExtension(std::wstring name) {
  // Only the last component is examined, so a dot in a directory name does not count as an
  // extension: "v1.2\tool" becomes "v1.2\tool.dll", "tool." becomes "tool", and "tool.bin" stays
  // as it is.
  std::wstring_view base = baseOf(name);
  if (!base.empty() && base.back() == L'.') {
    name.pop_back();
  } else if (base.find(L'.') == std::wstring_view::npos) {
    name += L".dll";
  }
  return name;
}

// The module that holds an address: its mapped start, or null.
HMODULE baseOfAddress(const void* address) {
  Dl_info info;
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE baseOfDlHandle(void* dl) {
  link_map* map = nullptr;
  // l_ld points at the module's dynamic section, which lies inside the mapped image, so dladdr can
  // turn it into the image's start. l_addr would not do: it is a load offset, which is 0 for a
  // program linked at a fixed address.
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  return baseOfAddress(map->l_ld);
}

std::string selfExecutable() {
  char buffer[4096];
  // readlink does not terminate the string, so the length it returns bounds the copy. A failure
  // gives an empty path, which directoryOf later turns into ".".
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

class ModuleTable {
public:
  // Guards modules and the entries in it. A Module pointer from byHandle or byName is good only
  // while this is held.
  std::mutex lock;
  // The program is at the front, and code here relies on that for a null module name and for the
  // program's directory. FreeLibrary erases only Library entries, so the front stays put;
  // unique_ptr keeps the other entries' addresses steady when the vector grows.
  std::vector<std::unique_ptr<Module>> modules;
  HMODULE winsimBase = nullptr;

  ModuleTable() {
    auto program = std::make_unique<Module>();
    program->kind = Kind::Program;
    program->dl = dlopen(nullptr, RTLD_NOW);
    program->handle = program->dl != nullptr ? baseOfDlHandle(program->dl) : nullptr;
    program->linuxPath = selfExecutable();
    program->path = winsim::linuxToWindowsPath(program->linuxPath);
    program->baseName = std::wstring(baseOf(program->path));
    modules.push_back(std::move(program));
    for (std::size_t i = 0; i < systemDllCount; ++i) {
      auto dll = std::make_unique<Module>();
      dll->kind = Kind::System;
      dll->handle = reinterpret_cast<HMODULE>(systemImages[i]);
      dll->system = &systemDlls[i];
      dll->baseName = systemDlls[i].name;
      dll->path = std::wstring(L"C:\\Windows\\SysWOW64\\") + systemDlls[i].name;
      modules.push_back(std::move(dll));
    }
    // GetProcAddress is defined below, so the image that holds it is winsim's own; resolve
    // compares the system DLLs' symbols with this base.
    winsimBase = baseOfAddress(reinterpret_cast<const void*>(&GetProcAddress));
  }

  Module* byHandle(HMODULE handle) {
    // Null means the program, as in the Win32 calls. Callers for which null is an error must test
    // for it first, as FreeLibrary does.
    if (handle == nullptr) return modules.front().get();
    for (auto& m : modules) {
      if (m->handle == handle) return m.get();
    }
    return nullptr;
  }

  Module* byName(const std::wstring& name) {
    // A name with a slash or a colon is compared with full paths, any other with base names.
    // System DLLs are skipped in the path case, so they are found here by bare name only.
    bool hasPath = name.find_first_of(L"\\/:") != std::wstring::npos;
    std::wstring full = withDefaultExtension(name);
    for (auto& m : modules) {
      if (hasPath) {
        // The path is tried with the default extension and as given, since a program's file may
        // have no extension at all. The bare-name test below makes the same allowance for the
        // program: "app" would otherwise be sought only as "app.dll".
        if (m->kind != Kind::System && (equalNoCase(m->path, full) || equalNoCase(m->path, name))) return m.get();
      } else if (equalNoCase(m->baseName, full) || (m->kind == Kind::Program && equalNoCase(m->baseName, name))) {
        return m.get();
      }
    }
    return nullptr;
  }

  FARPROC resolve(Module& m, const char* name) {
    if (m.kind == Kind::System) {
      bool listed = false;
      // The export list is checked before dlsym, so a function that winsim defines but this DLL
      // does not list is reported as missing from it.
      for (const char* e : m.system->exports) {
        if (std::strcmp(e, name) == 0) listed = true;
      }
      if (!listed) return nullptr;
      void* address = dlsym(RTLD_DEFAULT, name);
      // Only winsim's own definition counts, never a same-named symbol of another library.
      if (address == nullptr || baseOfAddress(address) != winsimBase) return nullptr;
      return reinterpret_cast<FARPROC>(address);
    }
    if (m.dl == nullptr) return nullptr;
    // dlsym on a handle also searches the module's dependencies, and on the program's handle the
    // global scope. The base comparison that follows drops such hits, so that a module exports
    // just what its own image defines.
    void* address = dlsym(m.dl, name);
    if (address == nullptr || baseOfAddress(address) != m.handle) return nullptr;
    return reinterpret_cast<FARPROC>(address);
  }
};

ModuleTable& table() {
  // Allocated once and not destroyed, so calls made during static destruction still find the
  // table.
  static ModuleTable* t = new ModuleTable;
  return *t;
}

bool isFile(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file passes; a directory with a matching
  // name does not.
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string directoryOf(const std::string& path) {
  // "/opt/app/main" gives "/opt/app". "/main" gives an empty string, which is still right once the
  // caller adds "/" and a file name. A path without a slash gives ".".
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

extern "C" {

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  ModuleTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (lpModuleName == nullptr) return t.modules.front()->handle;
  Module* m = t.byName(std::wstring(lpModuleName, winsim::wideLength(lpModuleName)));
  if (m == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return m->handle;
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  // Pinning and leaving the count unchanged contradict each other, so both together are refused.
  // The three defined flags are 1, 2 and 4, which is why any bit outside 7 is an error. The output
  // handle is cleared on failure whenever there is one.
  if (phModule == nullptr || (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN && dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) ||
      (dwFlags & ~DWORD{7}) != 0) {
    if (phModule != nullptr) *phModule = nullptr;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ModuleTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Module* m = nullptr;
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    // With this flag lpModuleName is an address and not a string. A null base must not reach
    // byHandle, which would answer with the program.
    HMODULE base = baseOfAddress(lpModuleName);
    m = base != nullptr ? t.byHandle(base) : nullptr;
  } else if (lpModuleName == nullptr) {
    m = t.modules.front().get();
  } else {
    m = t.byName(std::wstring(lpModuleName, winsim::wideLength(lpModuleName)));
  }
  if (m == nullptr) {
    *phModule = nullptr;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (m->kind == Kind::Library) {
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) {
      // About a thousand million references, so that the matching FreeLibrary calls of ordinary
      // use do not bring the count to zero.
      m->refs = 1 << 30;
    } else if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
      ++m->refs;
    }
  }
  *phModule = m->handle;
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  ModuleTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // A null handle looks the name up in the program itself.
  Module* m = t.byHandle(hModule);
  if (m == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Exports by ordinal are not kept.
  if (IS_INTRESOURCE(lpProcName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  FARPROC address = t.resolve(*m, lpProcName);
  if (address == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return address;
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (lpLibFileName == nullptr || hFile != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::wstring name(lpLibFileName, winsim::wideLength(lpLibFileName));
  ModuleTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  bool hasPath = name.find_first_of(L"\\/:") != std::wstring::npos;
  // A bare system name wins over a file of the same name beside the program. These entries are
  // returned without counting a reference, and FreeLibrary does not count one down for them
  // either.
  if (!hasPath) {
    std::wstring full = withDefaultExtension(name);
    for (auto& m : t.modules) {
      if (m->kind == Kind::System && equalNoCase(m->baseName, full)) return m->handle;
    }
  }
  std::wstring file = withDefaultExtension(name);
  std::vector<std::string> candidates;
  if (hasPath) {
    candidates.push_back(winsim::windowsToLinuxPath(file));
  } else {
    std::string narrow = winsim::utf16ToUtf8(file);
    // The program's directory is tried before the current one, and the first regular file ends the
    // search.
    candidates.push_back(directoryOf(t.modules.front()->linuxPath) + "/" + narrow);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) candidates.push_back(std::string(cwd) + "/" + narrow);
  }
  std::string found;
  for (const auto& c : candidates) {
    if (isFile(c)) {
      found = c;
      break;
    }
  }
  if (found.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  char resolved[PATH_MAX];
  // The resolved path is the key under which a library is stored. Without it, a symbolic link and
  // its target would not match in the loop below.
  if (realpath(found.c_str(), resolved) != nullptr) found = resolved;
  for (auto& m : t.modules) {
    if (m->kind == Kind::Library && m->linuxPath == found) {
      ++m->refs;
      return m->handle;
    }
  }
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL keeps
  // the library's symbols out of the global scope that resolve searches for system DLLs.
  void* dl = dlopen(found.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    // A dependency that cannot be found is a missing module too; anything else is a bad image.
    const char* why = dlerror();
    SetLastError(why != nullptr && std::strstr(why, "No such file") != nullptr ? ERROR_MOD_NOT_FOUND
                                                                               : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  HMODULE base = baseOfDlHandle(dl);
  for (auto& m : t.modules) {
    // dlopen returns the already loaded object when the file is the same, for example through a
    // hard link, which realpath cannot fold. Its extra reference is given back at once, so each
    // entry keeps just one.
    if (m->handle == base) {
      // The same file under another name: one module, one more reference.
      dlclose(dl);
      ++m->refs;
      return m->handle;
    }
  }
  auto module = std::make_unique<Module>();
  module->kind = Kind::Library;
  // The entry now owns the dlopen reference, and refs starts at its default of 1 for this load.
  module->dl = dl;
  module->handle = base;
  module->linuxPath = found;
  module->path = winsim::linuxToWindowsPath(found);
  module->baseName = std::wstring(baseOf(module->path));
  t.modules.push_back(std::move(module));
  return base;
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  void* dl = nullptr;
  {
    ModuleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // Null is ruled out before byHandle, which would take it to mean the program.
    Module* m = hLibModule != nullptr ? t.byHandle(hLibModule) : nullptr;
    if (m == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    // The short circuit keeps the count of non-library entries untouched. A library loaded twice
    // has refs 2: the first call leaves 1 and returns, the second reaches 0 and goes on to unload.
    if (m->kind != Kind::Library || --m->refs > 0) return TRUE;
    dl = m->dl;
    for (auto it = t.modules.begin(); it != t.modules.end(); ++it) {
      if (it->get() == m) {
        t.modules.erase(it);
        break;
      }
    }
  }
  // Outside the lock: the library's own exit code may call back into the table.
  dlclose(dl);
  return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::wstring path;
  {
    ModuleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    Module* m = t.byHandle(hModule);
    if (m == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    // Copied under the lock, because the entry may be erased once the lock is released.
    path = m->path;
  }
  DWORD length = static_cast<DWORD>(path.size());
  if (nSize == 0 || lpFilename == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The terminator needs room too: a path of 10 characters fits into 11. With nSize 10 it is cut
  // to 9 characters plus the terminator, and 10 is returned.
  if (nSize <= length) {
    // Cut to the buffer, still terminated, and reported as the whole buffer.
    std::memcpy(lpFilename, path.data(), (nSize - 1) * sizeof(WCHAR));
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), (length + 1) * sizeof(WCHAR));
  SetLastError(ERROR_SUCCESS);
  return length;
}

BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
  // The current-process pseudo handle is compared directly; any other value has to be found by
  // lookupHandle.
  if (hProcess != GetCurrentProcess() && winsim::lookupHandle(hProcess) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Wow64Process == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // A machine is 64-bit Windows, and the system on it a 32-bit process.
  *Wow64Process = TRUE;
  return TRUE;
}

BOOL WINAPI K32EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded) {
  if (hProcess != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A null array is allowed with cb 0, which makes the call a pure question for the size.
  if (lpcbNeeded == nullptr || (lphModule == nullptr && cb != 0)) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  ModuleTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // Only whole handles count: with 8-byte handles, a cb of 20 leaves room for 2. The size reported
  // afterwards covers the full table, so a caller can see that its array was too small and try
  // again.
  std::size_t fits = cb / sizeof(HMODULE);
  for (std::size_t i = 0; i < t.modules.size() && i < fits; ++i) lphModule[i] = t.modules[i]->handle;
  *lpcbNeeded = static_cast<DWORD>(t.modules.size() * sizeof(HMODULE));
  return TRUE;
}

BOOL WINAPI EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded) {
  return K32EnumProcessModules(hProcess, lphModule, cb, lpcbNeeded);
}

} // extern "C"
