// IDN conversion through libidn: linked on Linux, loaded from libidn-12.dll at run time on
// Windows, where no import library of it exists here.
#include "base/runtime/idn.h"

#include "base/runtime/codepage.h"
#include "base/runtime/raise.h"
#include "base/runtime/vexception.h"

#include <windows.h>

#ifdef _WIN32
#include "base/runtime/format.h"
#else
#include <idn-free.h>
#include <idna.h>
#endif

namespace {

// The one return code idnToUtf8 tells apart; after any other, the output pointer decides.
constexpr int idnaMallocError = 201;

using ToUnicodeFn = int (*)(const char* input, char** output, int flags);
using FreeFn = void (*)(void* pointer);

// Both entries come from the same library, because text allocated by toUnicode has to be freed by
// that library's own release.
struct IdnEntries {
  ToUnicodeFn toUnicode = nullptr;
  FreeFn release = nullptr;
};

// Resolves the entries once, on the first conversion. If the Windows lookup raises, the static
// stays uninitialised and the next call tries again. After success the module stays loaded, since
// the stored pointers lead into its code.
const IdnEntries& idnEntries() {
#ifdef _WIN32
  static const IdnEntries entries = [] {
    const wchar_t* const library = L"libidn-12.dll";
    HMODULE module = LoadLibraryW(library);
    if (module == nullptr) {
      raiseOsError(format(L"LoadLibrary(%s): libidn is needed to convert international domain names", library).c_str(),
                   GetLastError(), SourceLocation(L"", "idnToUtf8", __LINE__));
    }
    IdnEntries found;
    found.toUnicode = reinterpret_cast<ToUnicodeFn>(reinterpret_cast<void*>(GetProcAddress(module, "idna_to_unicode_8z8z")));
    found.release = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(module, "idn_free")));
    if (found.toUnicode == nullptr || found.release == nullptr) {
      // Saved before FreeLibrary, which may change the last error.
      DWORD code = GetLastError();
      FreeLibrary(module);
      raiseOsError(L"GetProcAddress(idna_to_unicode_8z8z, idn_free) in libidn-12.dll", code,
                   SourceLocation(L"", "idnToUtf8", __LINE__));
    }
    return found;
  }();
#else
  static const IdnEntries entries{&idna_to_unicode_8z8z, &idn_free};
#endif
  return entries;
}

} // namespace

std::string idnToUtf8(const std::string& name) {
  const IdnEntries& idn = idnEntries();
  char* output = nullptr;
  int rc = idn.toUnicode(name.c_str(), &output, 0);
  if (rc == idnaMallocError) {
    if (output != nullptr) idn.release(output);
    throw vexception(L"Memory allocation failed at convert: (" + wstr(name, CP_ACP) + L").");
  }
  // Reached with any code but the memory error, so success means that the library delivered a
  // text.
  if (output == nullptr) throw vexception(L"Unable to convert to UTF8 from (" + wstr(name, CP_ACP) + L").");
  std::string result(output);
  idn.release(output);
  return result;
}

std::string idnToUtf8(const std::wstring& name) { return idnToUtf8(cstr(name, CP_ACP)); }

// The two steps use different code pages: the name goes in as ANSI, but the result is UTF-8. For
// example, "xn--mnchen-3ya" becomes the 8 bytes of "münchen", which CP_UTF8 decodes to 7 wide
// characters.
std::wstring idnToUnicode(const std::wstring& name) { return wstr(idnToUtf8(name), CP_UTF8); }
