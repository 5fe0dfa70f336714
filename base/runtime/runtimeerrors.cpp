// RunTime::NotAllowedException's text.
#include "base/runtime/runtimeerrors.h"

#include <windows.h>

#include <cstdarg>

#include "base/runtime/codepage.h"
#include "base/runtime/format.h"

namespace RunTime {

// Formats the wide arguments once and stores the text converted to CP_ACP, so what() only hands
// out a pointer into m_message.
NotAllowedException::NotAllowedException(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text;
  vformatString(text, format, args);
  va_end(args);
  m_message = wideToMultiByte(text, CP_ACP);
}

} // namespace RunTime
