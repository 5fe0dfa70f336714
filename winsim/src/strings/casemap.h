// Simple case mapping of UTF-16 units (internal), from tables generated out of Unicode data.
#pragma once

namespace winsim {

char16_t simpleUpper(char16_t c);
char16_t simpleLower(char16_t c);

} // namespace winsim
