// The Windows C runtime's printf rules over one engine for both widths. Strings of the other width
// go through the ANSI code page (MultiByteToWideChar / WideCharToMultiByte with CP_ACP).
#include "base/runtime/crtformat.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Formats printf-style text into a caller's buffer, or only measures it, with one set of templates
// for char and wchar_t. The function run walks the format, reads each % item into a Spec, fetches
// its argument and hands it to putString, putInteger or putFloat, which lay out padding, prefix
// and digits and send the units through Out::put. Out stores what fits but counts everything, so
// measuring is the same walk with a null buffer and a count of 0. The functions format and measure
// turn that count into the return value behind the entry points in crt.
template <class Ch>
struct Out {
  Ch* buffer;
  std::size_t count;
  std::size_t length = 0;
  void put(Ch c) {
    // Units beyond count are dropped but still counted: 5 units into a count of 3 store 3 and
    // leave length at 5, which format answers with -1.
    if (length < count) buffer[length] = c;
    ++length;
  }
  void repeat(Ch c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(c);
  }
};

// One parsed % item. A width of 0 means no padding. A precision of -1 means none was given, which
// is not the same as 0: "%s" prints the whole string, "%.0s" prints nothing.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;
  // On integers l, w and L change nothing, so the value stays 32 bits wide; ll and ptr widen it.
  // On strings and characters h forces narrow, while l and w force wide.
  enum Size { none, h, hh, l, ll, w, ptr, L } size = none;
};

// Puts spaces around what emit writes, in front or, with the '-' flag, behind. The length must
// equal the number of units emit puts, or the column comes out wrong: "%5s" with "abc" gets 2
// spaces. The 0 flag is not consulted, so "%05s" pads with spaces too.
template <class Ch>
void padded(Out<Ch>& out, const Spec& spec, std::size_t length, auto emit) {
  std::size_t pad = spec.width > 0 && static_cast<std::size_t>(spec.width) > length ? spec.width - length : 0;
  if (!spec.left) out.repeat(Ch(' '), pad);
  emit();
  if (spec.left) out.repeat(Ch(' '), pad);
}

// A narrow string of the other width in a wide format, converted through the ANSI code page.
template <class Ch>
void putString(Out<Ch>& out, const Spec& spec, const char* s);
template <class Ch>
void putString(Out<Ch>& out, const Spec& spec, const wchar_t* s);

// Length of the string in its own units, capped by the precision. The cap is tested before s[n] is
// read, so a string without a terminator is allowed when a precision covers it: "%.3s" reads at
// most 3 units.
template <class Src>
std::size_t boundedLength(const Src* s, int precision) {
  std::size_t n = 0;
  while ((precision < 0 || n < static_cast<std::size_t>(precision)) && s[n] != 0) ++n;
  return n;
}

// The precision also cuts the text printed for a null pointer: "%.3s" gives "(nu".
template <>
void putString<char>(Out<char>& out, const Spec& spec, const char* s) {
  if (s == nullptr) s = "(null)";
  std::size_t n = boundedLength(s, spec.precision);
  padded(out, spec, n, [&] {
    for (std::size_t i = 0; i < n; ++i) out.put(s[i]);
  });
}

template <>
void putString<wchar_t>(Out<wchar_t>& out, const Spec& spec, const wchar_t* s) {
  if (s == nullptr) s = L"(null)";
  std::size_t n = boundedLength(s, spec.precision);
  padded(out, spec, n, [&] {
    for (std::size_t i = 0; i < n; ++i) out.put(s[i]);
  });
}

// The precision limits the source bytes before conversion, while the width is compared with the
// converted length. A precision that ends inside a multibyte character therefore hands an
// incomplete one to the conversion.
template <>
void putString<wchar_t>(Out<wchar_t>& out, const Spec& spec, const char* s) {
  if (s == nullptr) {
    putString<wchar_t>(out, spec, static_cast<const wchar_t*>(nullptr));
    return;
  }
  int n = static_cast<int>(boundedLength(s, spec.precision));
  // MultiByteToWideChar fails on a length of 0, so an empty string goes straight to the padding.
  if (n == 0) {
    padded(out, spec, 0, [] {});
    return;
  }
  int units = MultiByteToWideChar(CP_ACP, 0, s, n, nullptr, 0);
  // A failed conversion leaves the text empty: the item shrinks to its padding and the rest of the
  // format still runs.
  std::wstring text(units > 0 ? units : 0, L'\0');
  if (units > 0) MultiByteToWideChar(CP_ACP, 0, s, n, text.data(), units);
  padded(out, spec, text.size(), [&] {
    for (wchar_t c : text) out.put(c);
  });
}

// Here the precision counts UTF-16 units, so the output can be longer than it says: "%.1S" with a
// character that takes 2 bytes in the ANSI code page writes both bytes.
template <>
void putString<char>(Out<char>& out, const Spec& spec, const wchar_t* s) {
  if (s == nullptr) {
    putString<char>(out, spec, static_cast<const char*>(nullptr));
    return;
  }
  int n = static_cast<int>(boundedLength(s, spec.precision));
  if (n == 0) {
    padded(out, spec, 0, [] {});
    return;
  }
  int bytes = WideCharToMultiByte(CP_ACP, 0, s, n, nullptr, 0, nullptr, nullptr);
  std::string text(bytes > 0 ? bytes : 0, '\0');
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, s, n, text.data(), bytes, nullptr, nullptr);
  padded(out, spec, text.size(), [&] {
    for (char c : text) out.put(c);
  });
}

// Writes padding, prefix, zeros and digits in that order, with the padding last for '-'. The sign
// comes apart from the magnitude, so one unsigned loop serves signed and unsigned types. For
// "%+08d" with 42 the prefix is "+", the body is 3 units and the pad is 5, giving "+0000042".
template <class Ch>
void putInteger(Out<Ch>& out, const Spec& spec, char type, std::uint64_t magnitude, bool negative) {
  // Filled from the lowest digit up and printed backwards. The longest case is a 64-bit value in
  // octal, 22 digits.
  char digits[32];
  int n = 0;
  unsigned base = type == 'o' ? 8 : (type == 'x' || type == 'X' || type == 'p') ? 16 : 10;
  const char* set = (type == 'X' || type == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
  // Zero produces no digits here. The default precision of 1 then supplies a single "0", while
  // "%.0d" with 0 prints nothing.
  for (std::uint64_t v = magnitude; v != 0; v /= base) digits[n++] = set[v % base];
  int precision = spec.precision < 0 ? 1 : spec.precision;
  int zeros = n < precision ? precision - n : 0;
  const char* prefix = "";
  bool isSigned = type == 'd' || type == 'i';
  if (isSigned && negative) {
    prefix = "-";
  } else if (isSigned && spec.plus) {
    prefix = "+";
  } else if (isSigned && spec.space) {
    prefix = " ";
  } else if (spec.alt && magnitude != 0 && type == 'x') {
    prefix = "0x";
  } else if (spec.alt && magnitude != 0 && type == 'X') {
    prefix = "0X";
  } else if (spec.alt && type == 'o' && zeros == 0) {
    zeros = 1; // "%#o" always starts with a 0
  }
  std::size_t prefixLength = std::strlen(prefix);
  std::size_t body = prefixLength + zeros + n;
  std::size_t pad = spec.width > 0 && static_cast<std::size_t>(spec.width) > body ? spec.width - body : 0;
  // The 0 flag pads with zeros after the sign, unless a precision or '-' is given.
  bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
  if (!spec.left && !zeroPad) out.repeat(Ch(' '), pad);
  for (std::size_t i = 0; i < prefixLength; ++i) out.put(Ch(prefix[i]));
  if (zeroPad) out.repeat(Ch('0'), pad);
  out.repeat(Ch('0'), static_cast<std::size_t>(zeros));
  for (int i = n - 1; i >= 0; --i) out.put(Ch(digits[i]));
  if (spec.left) out.repeat(Ch(' '), pad);
}

// Rebuilds the item as a narrow format and leaves digits, width and padding to the C library's
// snprintf, then copies the result unit by unit. Width and precision travel as '*' arguments, so
// fmt needs at most 12 characters, however large those numbers are.
template <class Ch>
void putFloat(Out<Ch>& out, const Spec& spec, char type, long double value, bool isLong) {
  char fmt[32];
  char* f = fmt;
  *f++ = '%';
  if (spec.left) *f++ = '-';
  if (spec.plus) *f++ = '+';
  if (spec.space) *f++ = ' ';
  if (spec.alt) *f++ = '#';
  if (spec.zero) *f++ = '0';
  *f++ = '*';
  *f++ = '.';
  *f++ = '*';
  if (isLong) *f++ = 'L';
  *f++ = type;
  *f = 0;
  // A negative '*' precision counts as omitted. That is passed on for "%a", where omission means
  // as many digits as the exact value needs; the other types get the usual 6.
  int precision = spec.precision < 0 ? (type == 'a' || type == 'A' ? -1 : 6) : spec.precision;
  char small[128];
  int n = isLong ? std::snprintf(small, sizeof small, fmt, spec.width, precision, value)
                 : std::snprintf(small, sizeof small, fmt, spec.width, precision, static_cast<double>(value));
  if (n < 0) return;
  // The count n leaves out the terminator, so a text of exactly 128 no longer fits. Large values
  // get there: the biggest double in "%f" takes 309 digits, a point and 6 decimals, 316 in all.
  if (static_cast<std::size_t>(n) < sizeof small) {
    for (int i = 0; i < n; ++i) out.put(Ch(small[i]));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  if (isLong) {
    std::snprintf(big.data(), big.size(), fmt, spec.width, precision, value);
  } else {
    std::snprintf(big.data(), big.size(), fmt, spec.width, precision, static_cast<double>(value));
  }
  for (int i = 0; i < n; ++i) out.put(Ch(big[i]));
}

template <class Ch>
bool isDigit(Ch c) {
  return c >= Ch('0') && c <= Ch('9');
}

// The engine. Returns false for a refused format.
template <class Ch>
bool run(Out<Ch>& out, const Ch* p, va_list args) {
  constexpr bool wideFormat = sizeof(Ch) > 1;
  while (*p != 0) {
    if (*p != Ch('%')) {
      out.put(*p++);
      continue;
    }
    const Ch* start = p++;
    Spec spec;
    // Flags may come in any order and may repeat. A '0' is a flag only in this loop; after it,
    // zeros belong to the width, so "%-08d" sets left and zero and then reads 8.
    for (;; ++p) {
      if (*p == Ch('-'))
        spec.left = true;
      else if (*p == Ch('+'))
        spec.plus = true;
      else if (*p == Ch(' '))
        spec.space = true;
      else if (*p == Ch('#'))
        spec.alt = true;
      else if (*p == Ch('0'))
        spec.zero = true;
      else
        break;
    }
    if (*p == Ch('*')) {
      spec.width = va_arg(args, int);
      // A negative width argument means left alignment: -6 acts like "%-6".
      if (spec.width < 0) {
        spec.left = true;
        spec.width = -spec.width;
      }
      ++p;
    } else {
      while (isDigit(*p)) spec.width = spec.width * 10 + (*p++ - Ch('0'));
    }
    if (*p == Ch('.')) {
      ++p;
      // A point without digits means precision 0, so "%.f" prints no decimals.
      spec.precision = 0;
      if (*p == Ch('*')) {
        spec.precision = va_arg(args, int);
        if (spec.precision < 0) spec.precision = -1;
        ++p;
      } else {
        while (isDigit(*p)) spec.precision = spec.precision * 10 + (*p++ - Ch('0'));
      }
    }
    if (*p == Ch('I') && p[1] == Ch('6') && p[2] == Ch('4')) {
      spec.size = Spec::ll;
      p += 3;
    } else if (*p == Ch('I') && p[1] == Ch('3') && p[2] == Ch('2')) {
      spec.size = Spec::none;
      p += 3;
    } else if (*p == Ch('I') || *p == Ch('z') || *p == Ch('t')) {
      spec.size = Spec::ptr;
      ++p;
    } else if (*p == Ch('j')) {
      spec.size = Spec::ll;
      ++p;
    } else if (*p == Ch('h')) {
      spec.size = p[1] == Ch('h') ? Spec::hh : Spec::h;
      p += spec.size == Spec::hh ? 2 : 1;
    } else if (*p == Ch('l')) {
      spec.size = p[1] == Ch('l') ? Spec::ll : Spec::l;
      p += spec.size == Spec::ll ? 2 : 1;
    } else if (*p == Ch('w')) {
      spec.size = Spec::w;
      ++p;
    } else if (*p == Ch('L')) {
      spec.size = Spec::L;
      ++p;
    }
    Ch type = *p;
    if (type == 0) {
      // A lone '%' at the end: what was written stands as it is.
      for (const Ch* q = start; q < p; ++q) out.put(*q);
      break;
    }
    ++p;
    switch (type) {
      case Ch('%'):
        out.put(Ch('%'));
        break;
      case Ch('s'):
      case Ch('S'): {
        // Lowercase takes the format's own width and uppercase the other one. In a wide format 's'
        // gives true and 'S' false; in a narrow one 's' gives false and 'S' true. An explicit h, l
        // or w then overrides this.
        bool wide = (type == Ch('s')) == wideFormat;
        if (spec.size == Spec::h) wide = false;
        if (spec.size == Spec::l || spec.size == Spec::w) wide = true;
        if (wide) {
          putString<Ch>(out, spec, va_arg(args, const wchar_t*));
        } else {
          putString<Ch>(out, spec, va_arg(args, const char*));
        }
        break;
      }
      case Ch('c'):
      case Ch('C'): {
        bool wide = (type == Ch('c')) == wideFormat;
        if (spec.size == Spec::h) wide = false;
        if (spec.size == Spec::l || spec.size == Spec::w) wide = true;
        int value = va_arg(args, int);
        Spec one = spec;
        // A precision in the format does not apply to a single character; without this line "%.0c"
        // would print nothing.
        one.precision = 1;
        // To putString a null character would be an empty string. It is put directly instead and
        // counts as one unit, so "%3c" with 0 gives 2 spaces and the null.
        if (wide && (value & 0xFFFF) == 0) {
          padded(out, spec, 1, [&] { out.put(Ch(0)); });
        } else if (wide) {
          wchar_t s[2] = {static_cast<wchar_t>(value & 0xFFFF), 0};
          putString<Ch>(out, one, s);
        } else {
          char s[2] = {static_cast<char>(value), 0};
          if (s[0] == 0) {
            padded(out, spec, 1, [&] { out.put(Ch(0)); });
          } else {
            putString<Ch>(out, one, s);
          }
        }
        break;
      }
      case Ch('d'):
      case Ch('i'): {
        std::int64_t v;
        switch (spec.size) {
          case Spec::ll:
            v = va_arg(args, long long);
            break;
          case Spec::ptr:
            v = static_cast<std::intptr_t>(va_arg(args, std::intptr_t));
            break;
          case Spec::h:
            // Variadic arguments narrower than int arrive as int, so they are read as int and cut
            // down afterwards: "%hd" with 65537 prints 1.
            v = static_cast<short>(va_arg(args, int));
            break;
          case Spec::hh:
            v = static_cast<signed char>(va_arg(args, int));
            break;
          default:
            // long is 32 bits on Windows: %ld reads an int on both builds.
            v = static_cast<std::int32_t>(va_arg(args, int));
            break;
        }
        bool negative = v < 0;
        // Negating in unsigned arithmetic also gives the right magnitude for the lowest 64-bit
        // value, where -v would overflow.
        std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        putInteger(out, spec, static_cast<char>(type), magnitude, negative);
        break;
      }
      case Ch('u'):
      case Ch('x'):
      case Ch('X'):
      case Ch('o'): {
        std::uint64_t v;
        switch (spec.size) {
          case Spec::ll:
            v = va_arg(args, unsigned long long);
            break;
          case Spec::ptr:
            v = va_arg(args, std::uintptr_t);
            break;
          case Spec::h:
            v = static_cast<unsigned short>(va_arg(args, unsigned int));
            break;
          case Spec::hh:
            v = static_cast<unsigned char>(va_arg(args, unsigned int));
            break;
          default:
            v = static_cast<std::uint32_t>(va_arg(args, unsigned int));
            break;
        }
        putInteger(out, spec, static_cast<char>(type), v, false);
        break;
      }
      case Ch('p'): {
        Spec pointer = spec;
        // Prints the full pointer width in uppercase without "0x": with 8-byte pointers, 0x1A2B
        // becomes 0000000000001A2B. A given precision also turns off the 0 flag, so extra width is
        // filled with spaces.
        pointer.precision = static_cast<int>(2 * sizeof(void*));
        pointer.alt = false;
        putInteger(out, pointer, 'p', reinterpret_cast<std::uintptr_t>(va_arg(args, void*)), false);
        break;
      }
      case Ch('e'):
      case Ch('E'):
      case Ch('f'):
      case Ch('F'):
      case Ch('g'):
      case Ch('G'):
      case Ch('a'):
      case Ch('A'):
        // The size has to match the argument's real type, because va_arg reads a long double and a
        // double differently; a float arrives as a double.
        if (spec.size == Spec::L) {
          putFloat(out, spec, static_cast<char>(type), va_arg(args, long double), true);
        } else {
          putFloat(out, spec, static_cast<char>(type), va_arg(args, double), false);
        }
        break;
      case Ch('n'):
        // Writing through an argument is refused, as the Windows runtime does by default.
        return false;
      default:
        // An unknown conversion is copied as written.
        for (const Ch* q = start; q < p; ++q) out.put(*q);
        break;
    }
  }
  return true;
}

// Works on a copy of args, so the caller can use the same list again, for instance to measure
// first and format afterwards. With a count of 5, "abcd" returns 4 and is terminated, "abcde"
// returns 5 without a terminator, and "abcdef" returns -1 with its first 5 units already in the
// buffer.
template <class Ch>
int format(Ch* buffer, std::size_t count, const Ch* format, va_list args) {
  if (format == nullptr || (buffer == nullptr && count != 0)) return -1;
  Out<Ch> out{buffer, count};
  va_list copy;
  va_copy(copy, args);
  bool ok = run(out, format, copy);
  va_end(copy);
  if (!ok) return -1;
  if (out.length > count) return -1;
  if (out.length < count) buffer[out.length] = 0;
  return static_cast<int>(out.length);
}

// Runs the same engine as format, so the two agree on the length. The result leaves out the
// terminator: a caller that wants one must allocate one unit more.
template <class Ch>
int measure(const Ch* format, va_list args) {
  if (format == nullptr) return -1;
  Out<Ch> out{nullptr, 0};
  va_list copy;
  va_copy(copy, args);
  bool ok = run(out, format, copy);
  va_end(copy);
  return ok ? static_cast<int>(out.length) : -1;
}

} // namespace

namespace crt {

int vsnprintf(char* buffer, std::size_t count, const char* fmt, va_list args) {
  return format(buffer, count, fmt, args);
}
int vsnwprintf(wchar_t* buffer, std::size_t count, const wchar_t* fmt, va_list args) {
  return format(buffer, count, fmt, args);
}
int vscprintf(const char* fmt, va_list args) {
  return measure(fmt, args);
}
int vscwprintf(const wchar_t* fmt, va_list args) {
  return measure(fmt, args);
}

int snprintf(char* buffer, std::size_t count, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = vsnprintf(buffer, count, fmt, args);
  va_end(args);
  return n;
}

int snwprintf(wchar_t* buffer, std::size_t count, const wchar_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = vsnwprintf(buffer, count, fmt, args);
  va_end(args);
  return n;
}

} // namespace crt
