// FilePair's copy loop and writeAll.
#include "base/fs/filepair.h"

#include "base/runtime/raise.h"

// Moves bytes from one handle to another, taking a broken pipe as the normal end of that side and
// raising on other errors. copyStream loops over blocks from pair.input to pair.output and leaves
// both handles open for close; writeAll sends a single block under the same rules.
void FilePair::close() {
  output.close();
  input.close();
}

void writeAll(HANDLE handle, const void* data, DWORD length) {
  DWORD written = 0;
  if (!WriteFile(handle, data, length, &written, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE) return;
    raiseError(L"Unable to write to file", code);
  }
  if (written < length) {
    // The call itself succeeded, so there is no system error and the code is 0.
    raiseError(L"Unable to write to file (%d) bytes, written only (%d) bytes", 0, static_cast<int>(length),
               static_cast<int>(written));
  }
}

char copyStream(FilePair& pair) {
  char buffer[4096];
  char last = 0;
  bool readerGone = false;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(pair.input.get(), buffer, sizeof buffer, &read, nullptr)) {
      const DWORD code = GetLastError();
      if (code != ERROR_BROKEN_PIPE) raiseError(L"Unable to read file", code);
      // A writer that closed its pipe leaves through the same exit as the end of a file.
      read = 0;
    }
    if (read == 0) return last;
    // read is at least 1 here. Taking the byte before the write keeps the answer right even when
    // the output is gone.
    last = buffer[read - 1];
    if (readerGone) continue;
    DWORD written = 0;
    if (!WriteFile(pair.output.get(), buffer, read, &written, nullptr)) {
      const DWORD code = GetLastError();
      if (code != ERROR_BROKEN_PIPE) raiseError(L"Unable to write to file", code);
      // The rest of the input is still read to its end, and dropped.
      readerGone = true;
      continue;
    }
    if (written < read) {
      raiseError(L"Unable to write to file (%d) bytes, written only (%d) bytes", 0, static_cast<int>(read),
                 static_cast<int>(written));
    }
  }
}
