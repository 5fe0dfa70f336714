// Raising failures and the texts of Win32 codes: raiseOsError, raiseOutOfMemory, raiseError,
// osErrorMessage, systemErrorText, debugPrint.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

#include "base/runtime/vexception.h"

// Throws the V-class of the code (vosexception for codes without one).
[[noreturn]] void raiseOsError(const wchar_t* where, DWORD code, const SourceLocation& location);
// Throws a plain vexception with the text of ERROR_OUTOFMEMORY.
[[noreturn]] void raiseOutOfMemory();

// Formats the message and throws the RunTime class of the code with the narrow text
// "message: (code) system text", or std::runtime_error with the message alone for code 0.
[[noreturn]] void raiseError(const wchar_t* format, DWORD code, ...);
[[noreturn]] void raiseErrorV(const wchar_t* format, DWORD code, va_list args);
[[noreturn]] void raiseError(const char* format, DWORD code, ...);
[[noreturn]] void raiseErrorV(const char* format, DWORD code, va_list args);

// "system text (Error code N)" and, with a where, " at where"; "Unknown error" without a text.
std::wstring osErrorMessage(DWORD code, const wchar_t* where);
// The system's text of a Win32 code or HRESULT without its line end, with the COM fallbacks
// "IDispatch error #N" and "Unknown error 0xN".
std::wstring systemErrorText(DWORD code);
// The same text in the ANSI code page, into target (returned).
std::string& systemErrorText(std::string& target, DWORD code);

// Sends the formatted text to the debugger, only while one is attached.
void debugPrint(const char* format, ...);
