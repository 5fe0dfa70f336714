// moduleName: the full path of a module's file.
#pragma once

#include <windows.h>

#include <string>

// Null names the program's own file. A failure raises vosexception ("GetModuleFileName").
std::wstring moduleName(HMODULE module);
