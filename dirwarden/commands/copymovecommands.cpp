// The execute steps of the copy and move commands: cp, --ex-copy, mv and --ex-rename.
#include "base/fs/longpath.h"
#include "base/runtime/raise.h"
#include "dirwarden/commands/cpcommand.h"
#include "dirwarden/commands/excopycommand.h"
#include "dirwarden/commands/exrenamecommand.h"
#include "dirwarden/commands/mvcommand.h"
#include "dirwarden/fileops/directorycontent.h"
#include "dirwarden/fileops/pathnames.h"
#include "dirwarden/fileops/transfer.h"
#include "dirwarden/output/commandoutput.h"
#include "dirwarden/output/xmlerror.h"

#include <windows.h>

#include <string>
#include <utility>

namespace {

constexpr DWORD kFileMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;

bool isFolder(const std::wstring& path) {
  return (pathAttributes(std::wstring(), path, 15) & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The XML commands answer every failure with their error document and print nothing on success.
template <typename Work>
void answerInXml(Work&& work) {
  std::wstring message;
  const XmlErrorCode code = mapXmlErrors(std::forward<Work>(work), message);
  if (code != XmlErrorCode::None) commandOutput(L"%s", resultXmlError(code, message).c_str());
}

// A change of case or the 8.3 form of the source names the very same entry.
bool sameEntry(const std::wstring& source, const std::wstring& destination) {
  return equalNoCase(trimTrailingBackslashes(shortPathName(destination)),
                     trimTrailingBackslashes(shortPathName(source)));
}

} // namespace

void CpCommand::execute() {
  for (const auto& [source, destination] : pairs) {
    const std::wstring target = resolvePath(std::wstring(), destination);
    if (link) {
      createHardLink(source, target, 15);
    } else if (isFolder(source)) {
      if (!recursive) raiseError(L"The (%s) is directory, use -r", 0, source.c_str());
      DirectoryContent(source).copyTo(target, 0, true);
    } else {
      copyFileWithRetry(source, target, 0);
    }
  }
}

void ExCopyCommand::execute() {
  answerInXml([this] {
    if (isFolder(source)) {
      DirectoryContent(source).copyTo(destination, 0, true);
    } else {
      copyFileWithRetry(source, destination, 0);
    }
  });
}

void MvCommand::execute() {
  // -f changes nothing: an existing destination file is replaced in any case.
  for (const auto& [source, destination] : pairs) {
    if (pathAttributesIfAny(std::wstring(), destination, 15) != INVALID_FILE_ATTRIBUTES &&
        sameEntry(source, destination)) {
      continue;
    }
    const std::wstring target = resolvePath(std::wstring(), destination);
    if (isFolder(source)) {
      DirectoryContent(source).moveTo(target);
    } else {
      moveFileWithRetry(source, target, kFileMoveFlags, 0);
    }
  }
}

void ExRenameCommand::execute() {
  answerInXml([this] {
    if (isFolder(oldName)) {
      DirectoryContent(oldName).moveTo(newName);
    } else {
      moveFileWithRetry(oldName, newName, kFileMoveFlags, 0);
    }
  });
}
