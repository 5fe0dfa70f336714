// Character case mapping as the Windows C runtime does it in the "C" locale, which the system
// never leaves: only the ASCII letters change case. The same on both builds, whatever locale
// the C library of the platform has.
#pragma once

#include <cwchar>

namespace crt {

inline wint_t towupper(wint_t c) { return (c >= L'a' && c <= L'z') ? c - (L'a' - L'A') : c; }
inline wint_t towlower(wint_t c) { return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c; }

} // namespace crt
