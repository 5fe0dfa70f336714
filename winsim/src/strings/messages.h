// winsim's system message table (internal): the text of a code, as FormatMessage finds it.
#pragma once

#include <windows.h>

namespace winsim {

// The text with its line end, or null when the table has none.
const wchar_t* systemMessageText(DWORD code);

} // namespace winsim
