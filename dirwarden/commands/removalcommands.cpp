// The execute steps of the removal commands: rm, rmdir and --ex-remove.
#include "base/fs/longpath.h"
#include "base/runtime/raise.h"
#include "dirwarden/commands/exremovecommand.h"
#include "dirwarden/commands/rmcommand.h"
#include "dirwarden/commands/rmdircommand.h"
#include "dirwarden/fileops/directorycontent.h"
#include "dirwarden/fileops/removal.h"
#include "dirwarden/output/commandoutput.h"
#include "dirwarden/output/xmlerror.h"

#include <windows.h>

namespace {

// Files get the full repair; folderAttempts is what each entry of a folder's tree gets.
void removeOperand(const std::wstring& operand, DWORD attributes, int folderAttempts) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A junction (or any link) named on the command line goes as the link; its target is never
    // listed, so nothing of what it points to is removed.
    removePath(std::wstring(), operand, getStagingFolder(operand), folderAttempts);
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    DirectoryContent(operand).removeAll(folderAttempts);
  } else {
    removePath(std::wstring(), operand, getStagingFolder(operand), 15);
  }
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Removes an empty parent where it lies: RemoveDirectoryW refuses one that is not empty at the
// moment of the call, so nothing that arrives meanwhile can be taken along. False when the walk
// ends here.
bool removeEmptyParent(const std::wstring& folder) {
  const std::wstring p = resolvePath(std::wstring(), folder);
  const DWORD attributes = pathAttributesIfAny(std::wstring(), p, 15);
  // A link above the operand is not the operand's to remove, nor is what is not a folder.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  if (RemoveDirectoryW(p.c_str())) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_DIR_NOT_EMPTY) return false;
  raiseError(L"Unable to remove path (%s)", code, stripLongPathPrefix(p).c_str());
}

} // namespace

std::vector<std::wstring> RmdirCommand::parentFolders(const std::wstring& operand) {
  std::vector<std::wstring> folders;
  std::wstring text = operand;
  while (!text.empty() && isSeparator(text.back())) text.pop_back();
  for (;;) {
    const std::size_t separator = text.find_last_of(L"\\/");
    if (separator == std::wstring::npos) break;
    const std::wstring last = text.substr(separator + 1);
    // "." or ".." make the text name some other folder than the one above the operand.
    if (last == L"." || last == L"..") break;
    std::size_t end = separator;
    while (end > 0 && isSeparator(text[end - 1])) --end;
    if (end == 0) break;
    text.resize(end);
    const std::wstring parent = text.substr(text.find_last_of(L"\\/") + 1);
    if (parent == L"." || parent == L"..") break;
    folders.push_back(text);
    // A drive ends the walk: nothing lies above it.
    if (text.back() == L':') break;
  }
  return folders;
}

void RmCommand::execute() {
  // Without -r folders go with their content too: the parse keeps no option.
  for (const std::wstring& operand : operands) {
    if (pathAttributesIfAny(std::wstring(), operand, 15) != INVALID_FILE_ATTRIBUTES) {
      removeOperand(operand, pathAttributes(std::wstring(), operand, 15), 15);
    }
    // The hosting security subsystem drops the operand's entries from its metadata here once it
    // exists (isMetadataPresent answers false until then).
  }
  // ...and saves the first operand's metadata as the built-in Administrator.
}

void RmdirCommand::execute() {
  for (const std::wstring& operand : operands) {
    removeOperand(operand, pathAttributes(std::wstring(), operand, 15), 0);
    if (parents) {
      for (const std::wstring& folder : parentFolders(operand)) {
        if (!removeEmptyParent(folder)) break;
      }
    }
    // The metadata update of "rm" goes here once the hosting security subsystem exists.
  }
}

void ExRemoveCommand::execute() {
  std::wstring message;
  const XmlErrorCode code = mapXmlErrors(
      [this] {
        removeOperand(path, pathAttributes(std::wstring(), path, 15), 0);
        // Once the hosting security subsystem exists, a path with security metadata has its
        // entries removed and the metadata saved here, as the built-in Administrator.
      },
      message);
  if (code != XmlErrorCode::None) commandOutput(L"%s", resultXmlError(code, message).c_str());
}
