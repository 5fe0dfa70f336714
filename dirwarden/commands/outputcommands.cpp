// The execute steps of the commands whose answer is text: cat, list, size and realpath.
#include "base/fs/direntry.h"
#include "base/fs/filepair.h"
#include "base/fs/filesize.h"
#include "base/fs/longpath.h"
#include "base/runtime/handleholder.h"
#include "dirwarden/commands/catcommand.h"
#include "dirwarden/commands/listcommand.h"
#include "dirwarden/commands/realpathcommand.h"
#include "dirwarden/commands/sizecommand.h"
#include "dirwarden/fileops/directorycontent.h"
#include "dirwarden/fileops/directoryhandle.h"
#include "dirwarden/fileops/pathnames.h"
#include "dirwarden/output/commandoutput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The "%I64u" text of value, written straight into the line: a listing of a large folder formats
// two numbers per entry, and a formatter call per line would be most of its cost.
void appendUnsigned(std::wstring& text, std::uint64_t value) {
  wchar_t digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) text += digits[--count];
}

// A name as realpath prints it: no trailing backslash, no "\\?\" in front.
std::wstring printedPath(const std::wstring& name) {
  return stripLongPathPrefix(trimTrailingBackslashes(name));
}

} // namespace

void CatCommand::execute() {
  for (const std::wstring& operand : operands) {
    FilePair pair = openFilePair(std::wstring(), operand, false, 0);
    // The bytes go out unconverted; only a missing final line feed is added.
    if (copyStream(pair) != '\n') writeAll(pair.output.get(), "\n", 1);
    pair.close();
  }
}

void ListCommand::execute() {
  std::vector<DirEntry> entries;
  listDirectory(path, entries, listMode);
  std::wstring text;
  for (const DirEntry& entry : entries) {
    // "%s\t%I64u\t%I64u\t\"\"\t\"\"\t000\n": name, last-write seconds, size.
    text += entry.name;
    text += L'\t';
    appendUnsigned(text, static_cast<std::uint64_t>(entry.lastWriteTime));
    text += L'\t';
    appendUnsigned(text, entry.size);
    text += L"\t\"\"\t\"\"\t000\n";
  }
  commandOutput(L"%s", text.c_str());
}

void SizeCommand::execute() {
  const std::uint64_t size = isDirectory(path) ? directorySize(path, true) : fileSize(path);
  commandOutput(L"%I64d\n", static_cast<long long>(size));
}

void RealpathCommand::execute() {
  std::wstring named = path;
  if (readDirEntry(path).nameSurrogate) {
    HandleHolder link;
    openDirectory(link, std::wstring(), path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  kOpenDirectory, true, 15);
    named = trimTrailingBackslashes(reparseTarget(link));
    link.close();
  }
  commandOutput(L"%s\n", printedPath(longPathName(named)).c_str());
  commandOutput(L"%s\n", printedPath(shortPathName(named)).c_str());
}
