// WideCharToMultiByte / MultiByteToWideChar over the code pages a server of the system uses:
// Windows-1252 as the ANSI code page and UTF-8.
#include <windows.h>

#include <string>

namespace {

// Bytes 0x80-0x9F of Windows-1252. The five bytes the code page leaves undefined map to the C1
// control of the same value, as Windows' own table does, so they survive a round trip.
constexpr char16_t cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// -1 when the unit has no byte in Windows-1252.
int to1252(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
  for (int i = 0; i < 32; ++i) {
    if (cp1252High[i] == unit) return 0x80 + i;
  }
  return -1;
}

enum class Page { ansi1252, utf8, unsupported };

Page pageOf(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
    case 1252:
      return Page::ansi1252;
    case CP_UTF8:
      return Page::utf8;
    default:
      return Page::unsupported;
  }
}

bool isHigh(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Output sink that either counts or writes into a caller's buffer of a given capacity.
template <class Unit>
struct Sink {
  Unit* out;
  int capacity; // 0: size query
  int written = 0;
  bool overflow = false;
  void put(Unit u) {
    if (capacity != 0) {
      if (written >= capacity) {
        overflow = true;
        return;
      }
      out[written] = u;
    }
    ++written;
  }
};

void putUtf8(Sink<char>& sink, char32_t cp) {
  if (cp < 0x80) {
    sink.put(static_cast<char>(cp));
  } else if (cp < 0x800) {
    sink.put(static_cast<char>(0xC0 | (cp >> 6)));
    sink.put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    sink.put(static_cast<char>(0xE0 | (cp >> 12)));
    sink.put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    sink.put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    sink.put(static_cast<char>(0xF0 | (cp >> 18)));
    sink.put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    sink.put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    sink.put(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void putUtf16(Sink<wchar_t>& sink, char32_t cp) {
  if (cp < 0x10000) {
    sink.put(static_cast<wchar_t>(cp));
  } else {
    cp -= 0x10000;
    sink.put(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    sink.put(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Length of the well-formed UTF-8 sequence at in[i], or 0 when it is not one; then *bad is the
// number of bytes of its maximal ill-formed prefix (at least 1), each such prefix giving one U+FFFD.
int utf8Sequence(const unsigned char* in, int n, int i, char32_t* cp, int* bad) {
  unsigned char c = in[i];
  *bad = 1;
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  int extra;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    value = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F; // no encoded surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    value = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= n) {
      *bad = k;
      return 0;
    }
    unsigned char t = in[i + k];
    if (t < lo || t > hi) {
      *bad = k;
      return 0;
    }
    lo = 0x80;
    hi = 0xBF;
    value = (value << 6) | (t & 0x3F);
  }
  *cp = value;
  return extra + 1;
}

} // namespace

extern "C" {

UINT WINAPI GetACP() {
  return 1252;
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  Page page = pageOf(CodePage);
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && lpMultiByteStr == nullptr) ||
      (cbMultiByte > 0 && static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) ||
      page == Page::unsupported) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (page == Page::utf8) {
    // UTF-8 has no default character: asking for one is an error, as on Windows.
    if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if ((dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  } else if ((dwFlags & ~static_cast<DWORD>(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                                            WC_NO_BEST_FIT_CHARS)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  int n = cchWideChar;
  if (n == -1) {
    n = 0;
    while (lpWideCharStr[n] != 0) ++n;
    ++n; // the terminator is converted too
  }
  Sink<char> sink{lpMultiByteStr, cbMultiByte};
  bool usedDefault = false;
  char defaultChar = lpDefaultChar != nullptr ? *lpDefaultChar : '?';
  for (int i = 0; i < n; ++i) {
    char16_t u = static_cast<char16_t>(lpWideCharStr[i]);
    if (page == Page::utf8) {
      char32_t cp = u;
      if (isHigh(u) && i + 1 < n && isLow(static_cast<char16_t>(lpWideCharStr[i + 1]))) {
        cp = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char16_t>(lpWideCharStr[i + 1]) - 0xDC00);
        ++i;
      } else if (isHigh(u) || isLow(u)) {
        if (dwFlags & WC_ERR_INVALID_CHARS) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        cp = 0xFFFD;
      }
      putUtf8(sink, cp);
    } else {
      int b = to1252(u);
      if (b < 0) {
        // Each unit of a surrogate pair is a character of its own to an 8-bit code page.
        usedDefault = true;
        sink.put(defaultChar);
      } else {
        sink.put(static_cast<char>(b));
      }
    }
    if (sink.overflow) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
  }
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return sink.written;
}

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  Page page = pageOf(CodePage);
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr) ||
      (cchWideChar > 0 && static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) ||
      page == Page::unsupported) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (page == Page::utf8) {
    if ((dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  } else if ((dwFlags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS)) !=
                 0 ||
             ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const unsigned char* in = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  int n = cbMultiByte;
  if (n == -1) n = static_cast<int>(std::char_traits<char>::length(lpMultiByteStr)) + 1;
  Sink<wchar_t> sink{lpWideCharStr, cchWideChar};
  for (int i = 0; i < n;) {
    if (page == Page::utf8) {
      char32_t cp;
      int bad;
      int len = utf8Sequence(in, n, i, &cp, &bad);
      if (len == 0) {
        if (dwFlags & MB_ERR_INVALID_CHARS) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        putUtf16(sink, 0xFFFD);
        i += bad;
      } else {
        putUtf16(sink, cp);
        i += len;
      }
    } else {
      unsigned char c = in[i++];
      sink.put(static_cast<wchar_t>(c >= 0x80 && c < 0xA0 ? cp1252High[c - 0x80] : c));
    }
    if (sink.overflow) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
  }
  return sink.written;
}

} // extern "C"
