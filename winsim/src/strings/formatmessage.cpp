// FormatMessageW / FormatMessageA over winsim's system message table, and the local heap the
// system hands its allocated buffers from.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "strings/messages.h"

namespace {

// Turns a message definition, given by the caller or looked up in the system table, into finished
// text. formatMessage fetches the definition, expand rewrites it, and the result goes to the
// caller's buffer or to a new block from LocalAlloc. expand scans the text twice: the first pass
// collects the inserts so that their arguments can be read in index order, the second writes the
// output, and both must step over an insert in the same way. Local blocks have a LocalHeader in
// front, so a pointer from LocalAlloc goes back through LocalFree and not straight to free.
struct Message {
  DWORD code;
  const wchar_t* text;
};

const Message messageTable[] = {
#include "strings/message_table.inc"
};

// Sorted once, on the first call, because systemMessageText searches the list with lower_bound,
// which needs ascending codes. The included table may therefore list its entries in any order.
const std::vector<Message>& sortedMessages() {
  static const std::vector<Message> sorted = [] {
    std::vector<Message> list(std::begin(messageTable), std::end(messageTable));
    std::sort(list.begin(), list.end(), [](const Message& a, const Message& b) { return a.code < b.code; });
    return list;
  }();
  return sorted;
}

// Local memory blocks carry their size in front, for LocalSize and LocalReAlloc.
struct LocalHeader {
  SIZE_T size;
  // Makes the header two SIZE_T wide. With an 8-byte SIZE_T that is 16 bytes, so the caller's
  // block keeps the 16-byte alignment malloc gave the raw one.
  SIZE_T pad;
};

// What one insert's printf-style format asks the argument list for.
enum class ArgKind { pointer, int32, int64 };

struct InsertSpec {
  std::string flags; // flags, width and precision, as written
  char size = 0;     // 'h', 'l', 'w', 'I' (pointer size), '6' (I64 / ll)
  // An insert without a format, such as a bare %1, is a string.
  char type = 's';
};

// Reads flags, then a size prefix, then one type letter: "08I64x" gives flags "08", size '6' and
// type 'x'. The longer prefixes are tried first, since a lone 'I' would otherwise match the start
// of I64 and leave '6' as the type. I32 leaves size at 0, which kindOf takes as 32 bits.
InsertSpec parseSpec(const std::string& spec) {
  InsertSpec out;
  std::size_t i = 0;
  while (i < spec.size() && std::string("-+ #0123456789.").find(spec[i]) != std::string::npos) out.flags += spec[i++];
  if (spec.compare(i, 3, "I64") == 0) {
    out.size = '6';
    i += 3;
  } else if (spec.compare(i, 3, "I32") == 0) {
    i += 3;
  } else if (spec.compare(i, 2, "ll") == 0) {
    out.size = '6';
    i += 2;
  } else if (i < spec.size() && std::string("hlwIzt").find(spec[i]) != std::string::npos) {
    out.size = (spec[i] == 'z' || spec[i] == 't') ? 'I' : spec[i];
    ++i;
  }
  if (i < spec.size()) out.type = spec[i];
  return out;
}

// Decides how wide an argument expand takes from the va_list. The string and pointer types are
// tested before the size, because their size prefix describes the characters pointed to and not
// the argument.
ArgKind kindOf(const InsertSpec& s) {
  if (s.type == 's' || s.type == 'S' || s.type == 'p') return ArgKind::pointer;
  if (s.size == '6') return ArgKind::int64;
  if (s.size == 'I') return ArgKind::pointer;
  return ArgKind::int32;
}

template <class Ch>
struct Text;
template <>
struct Text<wchar_t> {
  static std::basic_string<wchar_t> fromWide(const wchar_t* s) { return s; }
  static std::basic_string<wchar_t> fromNarrow(const char* s) {
    // With a length of -1 the count includes the terminator, so the string is made one shorter and
    // the second call's terminator lands on the string's own. A count of 0 (failure) or 1 (empty
    // input) gives an empty string.
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, s, -1, out.data(), n);
    return out;
  }
  static std::basic_string<wchar_t> ascii(const std::string& s) { return std::wstring(s.begin(), s.end()); }
};
template <>
struct Text<char> {
  static std::string fromWide(const wchar_t* s) {
    int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
  }
  static std::string fromNarrow(const char* s) { return s; }
  static std::string ascii(const std::string& s) { return s; }
};

// An argument array fills both pointer and value; a va_list fills just the one that matches kind.
// The default kind makes an index that no insert names count as pointer-sized when the list is
// walked past it.
struct ArgValue {
  ArgKind kind = ArgKind::pointer;
  DWORD_PTR pointer = 0;
  std::int64_t value = 0;
};

template <class Ch>
std::basic_string<Ch> formatInsert(const InsertSpec& spec, const ArgValue& arg) {
  using T = Text<Ch>;
  char type = spec.type;
  if (type == 's' || type == 'S') {
    // In the wide function !s! is wide and !S! narrow; in the narrow one the other way round.
    bool wide = (sizeof(Ch) > 1) == (type == 's');
    // An explicit size overrides the letter: !hs! is narrow and !ls! or !ws! wide in both
    // functions.
    if (spec.size == 'h') wide = false;
    if (spec.size == 'l' || spec.size == 'w') wide = true;
    const void* p = reinterpret_cast<const void*>(arg.pointer);
    std::basic_string<Ch> s;
    if (p == nullptr) {
      s = T::ascii("(null)");
    } else {
      s = wide ? T::fromWide(static_cast<const wchar_t*>(p)) : T::fromNarrow(static_cast<const char*>(p));
    }
    // Width and precision in characters, applied here as printf would.
    std::string f = spec.flags;
    bool left = f.find('-') != std::string::npos;
    std::size_t dot = f.find('.');
    int width = std::atoi(std::string(f.begin() + static_cast<long>(std::min(f.find_first_of("123456789"), f.size())),
                                      f.begin() + static_cast<long>(dot == std::string::npos ? f.size() : dot))
                              .c_str());
    // Precision cuts before the width pads, so "8.3" turns abcdef into abc with five blanks in
    // front. The "(null)" text goes through the same steps.
    if (dot != std::string::npos) {
      std::size_t precision = static_cast<std::size_t>(std::atoi(f.c_str() + dot + 1));
      if (s.size() > precision) s.resize(precision);
    }
    if (static_cast<int>(s.size()) < width) {
      std::basic_string<Ch> pad(static_cast<std::size_t>(width) - s.size(), Ch(' '));
      s = left ? s + pad : pad + s;
    }
    return s;
  }
  if (type == 'c' || type == 'C') {
    bool wide = (sizeof(Ch) > 1) == (type == 'c');
    Ch c;
    if (wide) {
      // The character is converted as a string of one, so that the code page rules of Text apply.
      // Character 0 makes that string empty and comes out as '?'.
      wchar_t w[2] = {static_cast<wchar_t>(arg.value & 0xFFFF), 0};
      std::basic_string<Ch> s = T::fromWide(w);
      c = s.empty() ? Ch('?') : s[0];
    } else {
      char n[2] = {static_cast<char>(arg.value & 0xFF), 0};
      std::basic_string<Ch> s = T::fromNarrow(n);
      c = s.empty() ? Ch('?') : s[0];
    }
    return std::basic_string<Ch>(1, c);
  }
  char buffer[128];
  std::string fmt = "%" + spec.flags;
  if (type == 'p') {
    // The star takes the digit count from the next argument, two for each byte of a pointer.
    // Without flags, 0x1234 prints as 0000000000001234 when pointers have 8 bytes.
    std::snprintf(buffer, sizeof buffer, (fmt + "0*llX").c_str(), static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(arg.pointer));
    return T::ascii(buffer);
  }
  // Types outside this set, floating-point ones among them, add nothing to the text.
  if (std::string("diuxXo").find(type) == std::string::npos) return T::ascii("");
  // Each value is widened to long long so that one printf size serves them all. The signed or
  // unsigned 32-bit cast matters here: the bits 0xFFFFFFFF print as -1 with d and as 4294967295
  // with u.
  long long v;
  if (arg.kind == ArgKind::int64) {
    v = arg.value;
  } else if (arg.kind == ArgKind::pointer) {
    v = static_cast<long long>(arg.pointer);
  } else if (type == 'd' || type == 'i') {
    v = static_cast<std::int32_t>(arg.value);
  } else {
    v = static_cast<std::uint32_t>(arg.value);
  }
  // An 'h' size keeps the low 16 bits: 40000 prints as -25536 with hd and as 40000 with hu.
  if (spec.size == 'h') v = (type == 'd' || type == 'i') ? static_cast<short>(v) : static_cast<unsigned short>(v);
  std::snprintf(buffer, sizeof buffer, (fmt + "ll" + type).c_str(), v);
  return T::ascii(buffer);
}

template <class Ch>
std::string narrowSpec(const Ch* begin, const Ch* end) {
  std::string s;
  // Dropping the upper bits of a wide character lets parseSpec, which looks for ASCII letters and
  // digits, serve both character widths.
  for (const Ch* p = begin; p < end; ++p) s.push_back(static_cast<char>(*p));
  return s;
}

// Breaks the lines of a text at a maximum width: a line that reaches the width ends at its last
// blank (which the line break replaces), or after the width when it has none. Line breaks already
// in the text start new lines.
template <class Ch>
std::basic_string<Ch> wrapLines(const std::basic_string<Ch>& text, DWORD width) {
  // With width 10, "hello world foo" reaches the limit at "hello worl". The blank at 5 becomes a
  // line break, "worl" moves down to the new line, and the result is "hello", then "world foo".
  // The width must be at least 1, which the caller ensures.
  std::basic_string<Ch> out;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // expand has already turned the definition's own line ends into blanks when a width is set, so
    // the pairs met here come from %n or from the text of an insert.
    if (text[i] == Ch('\r') && i + 1 < text.size() && text[i + 1] == Ch('\n')) {
      out += text.substr(i, 2);
      ++i;
      lineStart = out.size();
      continue;
    }
    out.push_back(text[i]);
    if (out.size() - lineStart < width) continue;
    // The search covers the whole output, so a blank found before lineStart belongs to an earlier
    // line and must not be used.
    std::size_t blank = out.find_last_of(Ch(' '));
    if (blank != std::basic_string<Ch>::npos && blank >= lineStart) {
      std::basic_string<Ch> rest = out.substr(blank + 1);
      out.resize(blank);
      out += Text<Ch>::ascii("\r\n");
      lineStart = out.size();
      out += rest;
    } else {
      out += Text<Ch>::ascii("\r\n");
      lineStart = out.size();
    }
  }
  return out;
}

// Expands a message definition. Returns false with the error code when it cannot be expanded.
template <class Ch>
bool expand(const Ch* text, DWORD flags, va_list* args, std::basic_string<Ch>& out, DWORD* error) {
  bool ignoreInserts = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  bool argArray = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0;
  DWORD maxWidth = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;

  // The inserts first, so that a va_list can be walked in order whatever order they appear in.
  struct Insert {
    int index;
    InsertSpec spec;
  };
  std::vector<Insert> inserts;
  int highest = 0;
  if (!ignoreInserts) {
    for (const Ch* p = text; *p != 0; ++p) {
      if (*p != '%') continue;
      ++p;
      if (*p == 0) break;
      if (*p >= '1' && *p <= '9') {
        int index = *p - '0';
        // At most two digits belong to the index, so %12 is insert 12 and %123 is insert 12
        // followed by a literal 3.
        if (p[1] >= '0' && p[1] <= '9') index = index * 10 + (*++p - '0');
        InsertSpec spec;
        if (p[1] == '!') {
          const Ch* start = p + 2;
          const Ch* stop = start;
          while (*stop != 0 && *stop != '!') ++stop;
          // Refusing an unclosed format here is what lets the second pass look for the closing '!'
          // without testing for the end of the text.
          if (*stop == 0) {
            *error = ERROR_INVALID_PARAMETER;
            return false;
          }
          spec = parseSpec(narrowSpec(start, stop));
          p = stop;
        }
        inserts.push_back({index, spec});
        highest = std::max(highest, index);
      }
    }
    if (highest > 0 && args == nullptr) {
      *error = ERROR_INVALID_PARAMETER;
      return false;
    }
  }
  // Inserts count from 1, so slot 0 stays unused.
  std::vector<ArgValue> values(static_cast<std::size_t>(highest) + 1);
  if (highest > 0) {
    // The kinds must be known before the list is read, because va_arg has to be given the type
    // that was passed; a wrong width would shift the arguments after it.
    for (const Insert& in : inserts) values[static_cast<std::size_t>(in.index)].kind = kindOf(in.spec);
    if (argArray) {
      // With FORMAT_MESSAGE_ARGUMENT_ARRAY the parameter is really a pointer to an array of
      // DWORD_PTR, where insert 1 is element 0.
      const DWORD_PTR* array = reinterpret_cast<const DWORD_PTR*>(args);
      for (int i = 1; i <= highest; ++i) {
        values[i].pointer = array[i - 1];
        values[i].value = static_cast<std::int64_t>(array[i - 1]);
      }
    } else {
      va_list copy;
      // Walking a copy leaves the caller's own va_list where it was.
      va_copy(copy, *args);
      for (int i = 1; i <= highest; ++i) {
        switch (values[i].kind) {
          case ArgKind::pointer:
            values[i].pointer = reinterpret_cast<DWORD_PTR>(va_arg(copy, void*));
            break;
          case ArgKind::int32:
            // Stored without sign extension; formatInsert restores the sign for d and i.
            values[i].value = static_cast<std::uint32_t>(va_arg(copy, unsigned int));
            break;
          case ArgKind::int64:
            values[i].value = static_cast<std::int64_t>(va_arg(copy, long long));
            break;
        }
      }
      va_end(copy);
    }
  }

  // Steps through inserts in text order, in line with the first pass. This holds because both
  // passes recognise the same inserts.
  std::size_t nextInsert = 0;
  for (const Ch* p = text; *p != 0; ++p) {
    Ch c = *p;
    if (c == '\r' || c == '\n') {
      // The text's own line ends: kept as they stand, or joined when a maximum width is asked for.
      if (c == '\r' && p[1] == '\n') ++p;
      // A lone carriage return or line feed also counts as a line end and comes out as a full CR
      // LF pair.
      if (maxWidth == 0) {
        out += Text<Ch>::ascii("\r\n");
      } else {
        out.push_back(Ch(' '));
      }
      continue;
    }
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    Ch e = *++p;
    if (e == 0) {
      // A lone '%' at the end of the definition.
      *error = ERROR_INVALID_PARAMETER;
      return false;
    }
    if (e >= '1' && e <= '9') {
      // Only the percent sign and first digit are written here; a second digit or a !format!
      // follows as ordinary characters, so the insert survives whole.
      if (ignoreInserts) {
        out.push_back('%');
        out.push_back(e);
        continue;
      }
      const Insert& in = inserts[nextInsert++];
      // An index of 10 or more was written with two digits, and the second one is still ahead.
      if (in.index >= 10) ++p;
      if (p[1] == '!') {
        ++p;
        while (*++p != '!') {
        }
      }
      out += formatInsert<Ch>(in.spec, values[static_cast<std::size_t>(in.index)]);
      continue;
    }
    switch (e) {
      // Ends the output at once, so a line end that follows %0 in the definition is not written.
      case '0':
        return true;
      case 'n':
        out += Text<Ch>::ascii("\r\n");
        break;
      case 'r':
        out.push_back(Ch('\r'));
        break;
      case 't':
        out.push_back(Ch('\t'));
        break;
      default:
        // "%%", "% ", "%.", "%!" and any other escaped character stand for the character itself,
        // unless inserts are ignored: then the sequence is kept for a later formatting.
        if (ignoreInserts) out.push_back(Ch('%'));
        out.push_back(e);
        break;
    }
  }
  // A width equal to the whole mask joins the definition's lines but sets no limit, so it skips
  // the wrapping.
  if (maxWidth != 0 && maxWidth != FORMAT_MESSAGE_MAX_WIDTH_MASK) out = wrapLines(out, maxWidth);
  return true;
}

// The table has a single set of texts, so only neutral and US English identifiers pass. MAKELANGID
// puts the sublanguage above bit 10: US English is (1 << 10) | 9, or 0x409.
bool knownLanguage(DWORD language) {
  switch (language) {
    case 0:
    case MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT):
    case MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT):
    case MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL):
    case MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US):
      return true;
    default:
      return false;
  }
}

template <class Ch>
DWORD formatMessage(DWORD flags, LPCVOID source, DWORD id, DWORD language, Ch* buffer, DWORD size, va_list* args) {
  if ((flags & FORMAT_MESSAGE_FROM_STRING) && (flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::basic_string<Ch> definition;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (source == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    definition = static_cast<const Ch*>(source);
  } else {
    // With both the module and the system flag set, the lookup goes on to the system table.
    if ((flags & FORMAT_MESSAGE_FROM_HMODULE) && !(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
      // Modules of winsim carry no message tables.
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return 0;
    }
    if (!(flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // The code is looked up before the language is checked, so an unknown code in an unknown
    // language reports the missing message.
    const wchar_t* text = winsim::systemMessageText(id);
    if (text == nullptr) {
      SetLastError(ERROR_MR_MID_NOT_FOUND);
      return 0;
    }
    if (!knownLanguage(language)) {
      SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
      return 0;
    }
    definition = Text<Ch>::fromWide(text);
  }
  std::basic_string<Ch> out;
  DWORD error = 0;
  if (!expand<Ch>(definition.c_str(), flags, args, out, &error)) {
    SetLastError(error);
    return 0;
  }
  DWORD length = static_cast<DWORD>(out.size());
  // Here buffer is not a text buffer but the address of the caller's pointer, which receives the
  // new block. size becomes a minimum: "abc" with size 0 gets 4 characters, with size 100 it gets
  // 100. The caller releases the block with LocalFree.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    SIZE_T count = std::max<SIZE_T>(size, length + 1);
    Ch* block = static_cast<Ch*>(LocalAlloc(LMEM_FIXED, count * sizeof(Ch)));
    if (block == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::copy(out.begin(), out.end(), block);
    block[length] = 0;
    *reinterpret_cast<Ch**>(buffer) = block;
    return length;
  }
  // length leaves out the terminator, so a 5-character text needs a size of 6. On failure the
  // buffer is left untouched.
  if (length + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(out.begin(), out.end(), buffer);
  buffer[length] = 0;
  // An empty text also returns 0, so 0 alone does not prove a failure.
  return length;
}

} // namespace

namespace winsim {

const wchar_t* systemMessageText(DWORD code) {
  const std::vector<Message>& list = sortedMessages();
  auto find = [&](DWORD c) -> const wchar_t* {
    auto it = std::lower_bound(list.begin(), list.end(), c, [](const Message& m, DWORD v) { return m.code < v; });
    return it != list.end() && it->code == c ? it->text : nullptr;
  };
  // An entry under the full code wins over the fallback below. Without one, 0x80070005 is looked
  // up again as 5.
  if (const wchar_t* text = find(code)) return text;
  // An HRESULT made from a Win32 code has the Win32 code's text.
  if ((code & 0xFFFF0000u) == 0x80070000u) return find(code & 0xFFFFu);
  return nullptr;
}

} // namespace winsim

extern "C" {

// nSize counts characters, not bytes.
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                            DWORD nSize, va_list* Arguments) {
  return formatMessage<wchar_t>(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize, Arguments);
}

// System texts are converted to the ANSI code page before they are expanded, so the length checked
// and returned is that of the converted text.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                            DWORD nSize, va_list* Arguments) {
  return formatMessage<char>(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize, Arguments);
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  // Keeps the sum with the header from wrapping round to a small allocation.
  if (uBytes > static_cast<SIZE_T>(-1) - sizeof(LocalHeader)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // LMEM_ZEROINIT is the one flag with an effect here. A request for 0 bytes still yields a
  // pointer that is not null, as the header is allocated anyway.
  void* raw = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(LocalHeader) + uBytes)
                                       : std::malloc(sizeof(LocalHeader) + uBytes);
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  static_cast<LocalHeader*>(raw)->size = uBytes;
  return static_cast<LocalHeader*>(raw) + 1;
}

HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  if (hMem == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // LMEM_MODIFY asks for a change of attributes and not of size, and blocks here store no
  // attributes.
  if (uFlags & LMEM_MODIFY) return hMem;
  LocalHeader* header = static_cast<LocalHeader*>(hMem) - 1;
  // Read before realloc, which may move or release the old header.
  SIZE_T old = header->size;
  // A fixed block may not move unless the caller allows it.
  if (!(uFlags & LMEM_MOVEABLE) && uBytes > old) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = std::realloc(header, sizeof(LocalHeader) + uBytes);
  // A failed realloc leaves the old block valid, so the caller still owns hMem.
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  header = static_cast<LocalHeader*>(raw);
  header->size = uBytes;
  // Clears just the added part: growing from 16 to 24 bytes zeroes bytes 16 to 23.
  if ((uFlags & LMEM_ZEROINIT) && uBytes > old) std::memset(reinterpret_cast<char*>(header + 1) + old, 0, uBytes - old);
  return header + 1;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  if (hMem != nullptr) std::free(static_cast<LocalHeader*>(hMem) - 1);
  return nullptr;
}

SIZE_T WINAPI LocalSize(HLOCAL hMem) {
  return hMem == nullptr ? 0 : (static_cast<LocalHeader*>(hMem) - 1)->size;
}
// The handle is the block's address already, so locking has nothing to do.
LPVOID WINAPI LocalLock(HLOCAL hMem) {
  return hMem;
}
BOOL WINAPI LocalUnlock(HLOCAL hMem) {
  return FALSE;
}

} // extern "C"
