// compareVersions: the order of two dotted version texts.
#include "base/runtime/versions.h"

#include <cwchar>

// Walks both texts in step, one number and one dot per round, until a part differs or a text has
// no further dot. "1.2" against "1.10" gives -1, because 2 < 10 as numbers.
int compareVersions(const std::wstring& a, const std::wstring& b) {
  const wchar_t* pa = a.c_str();
  const wchar_t* pb = b.c_str();
  for (;;) {
    wchar_t* endA = nullptr;
    wchar_t* endB = nullptr;
    // A part without digits reads as 0.
    long na = std::wcstol(pa, &endA, 10);
    long nb = std::wcstol(pb, &endB, 10);
    if (na < nb) return -1;
    if (na > nb) return 1;
    const bool dotA = *endA == L'.';
    const bool dotB = *endB == L'.';
    if (!dotA && !dotB) return 0;
    if (!dotA) return -1;
    if (!dotB) return 1;
    pa = endA + 1;
    pb = endB + 1;
  }
}
