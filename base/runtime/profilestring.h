// getProfileString: a value (or, with an empty section or key, the NUL-separated names) of an INI file.
#pragma once

#include <string>

std::wstring getProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                              const std::wstring& def);
