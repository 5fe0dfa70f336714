// Internationalised domain names from their ASCII (IDNA) form to Unicode.
#pragma once

#include <string>

// The name (in the ANSI code page) converted to UTF-8 text; throws vexception when it cannot be.
std::string idnToUtf8(const std::string& name);
// The same for a wide name, converted to the ANSI code page first.
std::string idnToUtf8(const std::wstring& name);
// The wide name converted to a wide Unicode name.
std::wstring idnToUnicode(const std::wstring& name);
