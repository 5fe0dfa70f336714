// FilePair, the input and output of a byte copy, and its copy loop: openFilePair, copyStream,
// writeAll, duplicateConsoleInput/Output.
#pragma once

#include <windows.h>

#include <string>

#include "base/runtime/handleholder.h"

struct FilePair {
  HandleHolder input;
  HandleHolder output;
  // The output first, then the input.
  void close();
};

// toFile false: the file for sequential reading and a duplicate of standard output; toFile true:
// a duplicate of standard input and the file created for writing.
FilePair openFilePair(const std::wstring& base, const std::wstring& path, bool toFile, int count);
// Copies in 4096-byte blocks until the input ends; answers the last byte copied (0 for none). A
// reader that went away only stops the writing; a broken input is the end of the data.
char copyStream(FilePair& pair);
// One WriteFile of the whole block; a broken pipe is ignored, a short write raises.
void writeAll(HANDLE handle, const void* data, DWORD length);
void duplicateConsoleInput(HandleHolder& holder);
void duplicateConsoleOutput(HandleHolder& holder);
