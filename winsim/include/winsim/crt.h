// The C runtime's wide-path stream open (_wfopen), over winsim's paths and file access checks.
#pragma once

#include <cstdio>

extern "C" {
FILE* _wfopen(const wchar_t* filename, const wchar_t* mode);
}
