// Module handles, exports, loading and the module list.
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// A data export of the program itself.
extern "C" {
// C linkage keeps the exported name undecorated, so GetProcAddress can find it by exactly this
// string.
__declspec(dllexport) int winsimTestProgramData = 11;
}

namespace {

// Builds the string from the returned length, not from a terminator. A failed call returns 0 and
// so gives an empty name.
std::wstring fileName(HMODULE module) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH * 4);
  return std::wstring(buffer, n);
}

// Folds A to Z only and leaves other letters alone, so the result does not depend on the locale.
std::wstring lowered(std::wstring text) {
  for (auto& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// The length is compared first because the subtraction would wrap around for a tail longer than
// the text.
bool endsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Calls twice: the first call has room for two handles and is there to learn the size, the second
// fills a list of the right length. The set of modules must not change between the two.
std::vector<HMODULE> moduleList() {
  std::vector<HMODULE> list(2);
  DWORD needed = 0;
  EXPECT_TRUE(EnumProcessModules(GetCurrentProcess(), list.data(), static_cast<DWORD>(list.size() * sizeof(HMODULE)),
                                 &needed));
  // The size comes back in bytes. With 8-byte handles, 40 bytes make 5 entries.
  list.resize(needed / sizeof(HMODULE));
  EXPECT_TRUE(EnumProcessModules(GetCurrentProcess(), list.data(), needed, &needed));
  return list;
}

} // namespace

// Names match without regard to case, and a name without an extension means the DLL, so these
// spellings have to give one handle.
TEST(Modules, SystemDllNamesIgnoreCaseAndExtension) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll");
  HMODULE kernel32 = GetModuleHandleW(L"kernel32");
  ASSERT_NE(nullptr, ntdll);
  ASSERT_NE(nullptr, kernel32);
  EXPECT_NE(ntdll, kernel32);
  EXPECT_EQ(ntdll, GetModuleHandleW(L"NTDLL.DLL"));
  for (const wchar_t* name : {L"kernel32.dll", L"Kernel32.dll", L"KERNEL32"}) {
    EXPECT_EQ(kernel32, GetModuleHandleW(name)) << name;
  }
  // Loading a system DLL hands out the module that is already there.
  HMODULE loaded = LoadLibraryW(L"Kernel32.dll");
  EXPECT_EQ(kernel32, loaded);
  EXPECT_TRUE(FreeLibrary(loaded));
  // The free above matches the load before it, and the module stays present afterwards.
  EXPECT_EQ(kernel32, GetModuleHandleW(L"kernel32"));
}

// The last error is reset before each call, so a code from the previous failure cannot pass for
// the new one.
TEST(Modules, UnknownModulesAndEntriesFailWithTheirCodes) {
  SetLastError(0);
  EXPECT_EQ(nullptr, GetModuleHandleW(L"winsim_no_such_module"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  SetLastError(0);
  EXPECT_EQ(nullptr, LoadLibraryW(L"winsim_no_such_module.dll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  SetLastError(0);
  EXPECT_EQ(nullptr, GetProcAddress(GetModuleHandleW(L"kernel32"), "WinsimNoSuchEntry"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
  // The registry reflection entries belong to advapi32, not kernel32.
  SetLastError(0);
  EXPECT_EQ(nullptr, GetProcAddress(GetModuleHandleW(L"kernel32"), "RegDisableReflectionKey"));
}

// Fetches the entry by name and calls it through a pointer of the matching type. The step through
// void* avoids compiler warnings about casting between unlike function types.
TEST(Modules, TheSystemIsA32BitProcessOn64BitWindows) {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto entry = reinterpret_cast<IsWow64ProcessFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process")));
  ASSERT_NE(nullptr, entry);
  // Starts as FALSE, so a TRUE can only come from the call.
  BOOL wow64 = FALSE;
  EXPECT_TRUE(entry(GetCurrentProcess(), &wow64));
  EXPECT_TRUE(wow64);
}

// Two loads return one handle and need two frees. The GetModuleHandleW calls in between add no
// reference and so need none.
TEST(Modules, ALibraryLoadsOnceAndIsCountedUntilFreed) {
  HMODULE lib = LoadLibraryW(L"winsim_testlib.dll");
  ASSERT_NE(nullptr, lib) << GetLastError();
  // Without an extension the name means a DLL.
  EXPECT_EQ(lib, LoadLibraryW(L"winsim_testlib"));
  EXPECT_EQ(lib, GetModuleHandleW(L"WINSIM_TESTLIB.DLL"));

  using AnswerFn = int (*)();
  auto answer = reinterpret_cast<AnswerFn>(reinterpret_cast<void*>(GetProcAddress(lib, "winsimTestLibAnswer")));
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(42, answer());
  // For a data export the returned address is that of the variable itself, so it is read through
  // an int pointer and not called.
  auto* data = reinterpret_cast<int*>(reinterpret_cast<void*>(GetProcAddress(lib, "winsimTestLibData")));
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(7, *data);
  // A library's export is not the program's, and the reverse.
  EXPECT_EQ(nullptr, GetProcAddress(GetModuleHandleW(nullptr), "winsimTestLibAnswer"));
  EXPECT_EQ(nullptr, GetProcAddress(lib, "winsimTestProgramData"));
  // Lowered first, because the case of the reported path is not part of what is checked.
  EXPECT_TRUE(endsWith(lowered(fileName(lib)), L"\\winsim_testlib.dll")) << fileName(lib);

  std::vector<HMODULE> list = moduleList();
  ASSERT_FALSE(list.empty());
  // The program's own module heads the list, ahead of the libraries.
  EXPECT_EQ(GetModuleHandleW(nullptr), list.front());
  EXPECT_NE(list.end(), std::find(list.begin(), list.end(), lib));

  // Takes the count from 2 to 1, so the lookup that follows still finds the library.
  EXPECT_TRUE(FreeLibrary(lib));
  EXPECT_EQ(lib, GetModuleHandleW(L"winsim_testlib.dll"));
  // This free drops the last reference. The pointers answer and data must not be used from here
  // on.
  EXPECT_TRUE(FreeLibrary(lib));
  SetLastError(0);
  EXPECT_EQ(nullptr, GetModuleHandleW(L"winsim_testlib.dll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

// Looks the program up both ways: from export name to address, and from address back to module.
TEST(Modules, TheProgramsOwnDataExportIsFound) {
  auto* data = reinterpret_cast<int*>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "winsimTestProgramData")));
  ASSERT_EQ(&winsimTestProgramData, data);
  HMODULE fromAddress = nullptr;
  // With the from-address flag the name parameter carries an address inside the module. The
  // unchanged-refcount flag means no FreeLibrary is owed for the handle.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&winsimTestProgramData), &fromAddress));
  EXPECT_EQ(GetModuleHandleW(nullptr), fromAddress);
}

// Tries a buffer that fits exactly, one that is one character short and one of size zero. The #
// filling shows which slots were written.
TEST(Modules, ModuleFileNameFollowsTheBufferRules) {
  std::wstring full = fileName(nullptr);
  ASSERT_GT(full.size(), 3u);
  EXPECT_EQ(L":\\", full.substr(1, 2)) << full;
  EXPECT_NE(std::wstring::npos, lowered(full).find(L"\\winsim_tests")) << full;

  const DWORD length = static_cast<DWORD>(full.size());
  std::vector<wchar_t> buffer(length + 1, L'#');
  SetLastError(0);
  // One slot more than the text holds its terminator, and the returned length leaves that
  // terminator out.
  EXPECT_EQ(length, GetModuleFileNameW(nullptr, buffer.data(), length + 1));
  EXPECT_EQ(full, std::wstring(buffer.data()));
  // A buffer one short: cut, the whole buffer reported, and the error set. (Windows since Vista
  // also terminates the cut text inside the buffer; Wine keeps the older unterminated cut.)
  std::fill(buffer.begin(), buffer.end(), L'#');
  SetLastError(0);
  EXPECT_EQ(length, GetModuleFileNameW(nullptr, buffer.data(), length));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // For a path of 20 characters, 20 slots are offered and the first 19 compared. The last offered
  // slot is left out because it may hold a terminator or a character.
  EXPECT_EQ(full.substr(0, length - 1), std::wstring(buffer.data(), length - 1));
  // The slot just beyond the size passed in must keep its filling.
  EXPECT_EQ(L'#', buffer[length]);
  SetLastError(0);
  EXPECT_EQ(0u, GetModuleFileNameW(nullptr, buffer.data(), 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

// Offers room for one handle. The call still succeeds, fills that one and reports the bytes the
// whole list would take, which moduleList depends on.
TEST(Modules, AShortModuleListStillReportsTheSizeOfAll) {
  HMODULE first = nullptr;
  DWORD needed = 0;
  ASSERT_TRUE(EnumProcessModules(GetCurrentProcess(), &first, sizeof first, &needed));
  EXPECT_EQ(GetModuleHandleW(nullptr), first);
  EXPECT_GT(needed, static_cast<DWORD>(sizeof first));
  EXPECT_EQ(0u, needed % sizeof(HMODULE));
  std::vector<HMODULE> list = moduleList();
  EXPECT_NE(list.end(), std::find(list.begin(), list.end(), GetModuleHandleW(L"kernel32")));
}
