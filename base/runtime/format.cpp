// vformatString, formatString, vaformat and format over the project's own formatter.
#include "base/runtime/format.h"

#include <cstdlib>

#include "base/runtime/crtformat.h"
#include "base/runtime/raise.h"

namespace {

// vaformat's buffers stay below this many characters; vformatString's growth stops there too.
constexpr std::size_t formatLimit = 10485760;

int formatInto(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args) {
  return crt::vsnwprintf(buffer, count, format, args);
}
int formatInto(char* buffer, std::size_t count, const char* format, va_list args) {
  return crt::vsnprintf(buffer, count, format, args);
}
int measure(const wchar_t* format, va_list args) {
  return crt::vscwprintf(format, args);
}
int measure(const char* format, va_list args) {
  return crt::vscprintf(format, args);
}

template <class Ch>
void grow(std::basic_string<Ch>& target, const Ch* format, va_list args) {
  target.resize(255);
  for (;;) {
    std::size_t n = target.size();
    // Each attempt formats from its own copy: a va_list read once cannot be read again.
    va_list copy;
    va_copy(copy, args);
    int result = formatInto(target.data(), n + 1, format, copy);
    va_end(copy);
    if (result >= 0 && static_cast<std::size_t>(result) <= n) {
      target.resize(static_cast<std::size_t>(result));
      return;
    }
    // A format the formatter refuses never fits, and a text may not grow without bound.
    va_copy(copy, args);
    int needed = measure(format, copy);
    va_end(copy);
    if (needed < 0) {
      target.clear();
      raiseError(L"Unable to format the text: the format is refused", 0);
    }
    // Grown the usual way (2n+2 at each step), but straight to the first size that holds the text.
    std::size_t next = 2 * n + 2;
    while (next < static_cast<std::size_t>(needed) && next < formatLimit) next = 2 * next + 2;
    if (next >= formatLimit) {
      target.clear();
      raiseError(L"Unable to format the text: it exceeds (%d) characters", 0, static_cast<int>(formatLimit));
    }
    target.resize(next);
  }
}

} // namespace

void vformatString(std::wstring& target, const wchar_t* format, va_list args) {
  grow(target, format, args);
}

std::wstring formatString(const wchar_t* format, ...) {
  std::wstring target;
  va_list args;
  va_start(args, format);
  try {
    vformatString(target, format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return target;
}

void vformatString(std::string& target, const char* format, va_list args) {
  grow(target, format, args);
}

std::string& formatString(std::string& target, const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    vformatString(target, format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return target;
}

std::wstring vaformat(const wchar_t* format, va_list args) {
  for (std::size_t count = 100; count < formatLimit; count *= 2) {
    wchar_t* buffer = static_cast<wchar_t*>(std::malloc(count * sizeof(wchar_t)));
    if (buffer == nullptr) raiseOutOfMemory();
    va_list copy;
    va_copy(copy, args);
    int result = crt::vsnwprintf(buffer, count, format, copy);
    va_end(copy);
    if (result >= 0 && static_cast<std::size_t>(result) < count) {
      std::wstring text(buffer, static_cast<std::size_t>(result));
      std::free(buffer);
      return text;
    }
    std::free(buffer);
    // The text's length decides which of the doubled buffers is the first to hold it, so the
    // ones in between need not be tried; a refused format fails at every size.
    va_copy(copy, args);
    int needed = crt::vscwprintf(format, copy);
    va_end(copy);
    if (needed < 0) break;
    while (count * 2 <= static_cast<std::size_t>(needed) && count * 2 < formatLimit) count *= 2;
  }
  return L"Error on try call vaformat";
}

std::wstring format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text;
  try {
    text = vaformat(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return text;
}
