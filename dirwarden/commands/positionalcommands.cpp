// The parses of the commands that take positional words only: list, cp2tempnam, mv2tempnam,
// file_exists, realpath, size, subtree and unpack-archive.
#include "base/fs/longpath.h"
#include "base/runtime/raise.h"
#include "dirwarden/commands/cp2tempnamcommand.h"
#include "dirwarden/commands/fileexistscommand.h"
#include "dirwarden/commands/listcommand.h"
#include "dirwarden/commands/mv2tempnamcommand.h"
#include "dirwarden/commands/realpathcommand.h"
#include "dirwarden/commands/sizecommand.h"
#include "dirwarden/commands/subtreecommand.h"
#include "dirwarden/commands/unpackarchivecommand.h"

namespace {

// cp2tempnam and mv2tempnam: source, target folder and an optional prefix.
bool tempnamWords(int count, wchar_t** words, std::wstring& source, std::wstring& targetFolder, std::wstring& prefix) {
  // Both counts are tested before any word is read. With two words the prefix is left untouched,
  // so the caller's initial value stands.
  if (count != 2 && count != 3) return false;
  source = words[0];
  targetFolder = words[1];
  if (count == 3) prefix = words[2];
  return true;
}

// realpath, size and subtree: one path without its trailing "\" and "\.".
bool trimmedPathWord(int count, wchar_t** words, std::wstring& path) {
  if (count != 1) return false;
  // Trimming happens at parse time, so the prepare steps already check the trimmed path.
  path = trimTrailingBackslashes(words[0]);
  return true;
}

} // namespace

bool ListCommand::parse(int count, wchar_t** words) {
  // A wrong word count answers false and leads to the usage, while a wrong mode word below raises
  // an error that quotes it. The mode is compared exactly, so "Dirs" is refused.
  if (count != 2) return false;
  const std::wstring mode(words[0]);
  if (mode == L"dirs") {
    listMode = 0;
  } else if (mode == L"files") {
    listMode = 1;
  } else if (mode == L"both") {
    listMode = 2;
  } else {
    raiseError(L"The mode (%s) is invalid", 0, mode.c_str());
  }
  // Taken as typed, without the trimming that realpath, size and subtree apply.
  path = words[1];
  return true;
}

bool Cp2TempnamCommand::parse(int count, wchar_t** words) {
  return tempnamWords(count, words, source, targetFolder, prefix);
}

bool Mv2TempnamCommand::parse(int count, wchar_t** words) {
  return tempnamWords(count, words, source, targetFolder, prefix);
}

bool FileExistsCommand::parse(int count, wchar_t** words) {
  if (count != 1) return false;
  // Kept as typed; prepare and execute both work on this same string.
  path = words[0];
  return true;
}

bool RealpathCommand::parse(int count, wchar_t** words) {
  return trimmedPathWord(count, words, path);
}

bool SizeCommand::parse(int count, wchar_t** words) {
  return trimmedPathWord(count, words, path);
}

bool SubtreeCommand::parse(int count, wchar_t** words) {
  return trimmedPathWord(count, words, path);
}

bool UnpackArchiveCommand::parse(int count, wchar_t** words) {
  if (count != 2 && count != 3) return false;
  // The optional type comes first, so the two paths are counted from the end: with three words
  // first is 1 and the paths are words 1 and 2, with two words it is 0 and they are words 0 and 1.
  // archiveType is then left as it was.
  const int first = count - 2;
  if (count == 3) archiveType = words[0];
  archive = trimTrailingBackslashes(words[first]);
  unpackTarget = trimTrailingBackslashes(words[first + 1]);
  return true;
}
