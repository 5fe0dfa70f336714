// openFilePair and the duplicates of the standard handles.
#include "base/fs/filepair.h"

#include "base/fs/createfile.h"
#include "base/runtime/raise.h"

namespace {

// Opens the two ends of a copy between a file and a standard stream of the process. openFilePair
// chooses the direction, gets the file from createFile with its repairs and the stream from
// duplicateStandard. The stream end is a duplicate, so closing it leaves the process's own
// standard handle open.
void duplicateStandard(HandleHolder& holder, DWORD which, const wchar_t* failure) {
  holder.close();
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(which), GetCurrentProcess(), &duplicate, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    raiseError(failure, GetLastError());
  }
  holder.reset(duplicate);
  // Raw bytes, without line processing; a redirected handle refuses, which is as good.
  SetConsoleMode(duplicate, 0);
}

} // namespace

void duplicateConsoleInput(HandleHolder& holder) {
  duplicateStandard(holder, STD_INPUT_HANDLE, L"Unable to duplicate console input handle");
}

void duplicateConsoleOutput(HandleHolder& holder) {
  duplicateStandard(holder, STD_OUTPUT_HANDLE, L"Unable to duplicate console output handle");
}

FilePair openFilePair(const std::wstring& base, const std::wstring& path, bool toFile, int count) {
  FilePair pair;
  if (!toFile) {
    // Sharing for writing lets a file be read while another process still has it open for writing.
    createFile(pair.input, base, path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
               FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, count);
    duplicateConsoleOutput(pair.output);
  } else {
    // Comes before the file, because CREATE_ALWAYS empties an existing one: a failure here leaves
    // its content intact.
    duplicateConsoleInput(pair.input);
    createFile(pair.output, base, path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
               count);
  }
  return pair;
}
