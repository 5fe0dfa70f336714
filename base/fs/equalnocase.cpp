// equalNoCase: the comparison of two texts without regard to case, as the file system makes it.
#include "base/fs/equalnocase.h"

#include "base/runtime/crtctype.h"
#include "base/runtime/startup.h"

bool equalNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  const startup::RtlUpcaseUnicodeCharFn upcase = startup::rtlUpcaseUnicodeChar;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const WCHAR x = static_cast<WCHAR>(a[i]);
    const WCHAR y = static_cast<WCHAR>(b[i]);
    if (x == y) continue;
    // Without the system's table only ASCII letters can be matched.
    if (upcase != nullptr ? upcase(x) != upcase(y) : crt::towupper(x) != crt::towupper(y)) return false;
  }
  return true;
}
