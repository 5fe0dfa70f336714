// The commands' prepare steps: every path operand passes the allowed-path gate before the thread
// takes the target account's identity; the XML commands answer a refusal with <XmlError/>.
#include "base/fs/longpath.h"
#include "base/runtime/raise.h"
#include "base/runtime/runtimeerrors.h"
#include "dirwarden/commands/catcommand.h"
#include "dirwarden/commands/cp2tempnamcommand.h"
#include "dirwarden/commands/cpcommand.h"
#include "dirwarden/commands/effectivepermissionscommand.h"
#include "dirwarden/commands/excopycommand.h"
#include "dirwarden/commands/excreatedirectorycommand.h"
#include "dirwarden/commands/exinfocommand.h"
#include "dirwarden/commands/exremovecommand.h"
#include "dirwarden/commands/exrenamecommand.h"
#include "dirwarden/commands/extouchcommand.h"
#include "dirwarden/commands/filecommand.h"
#include "dirwarden/commands/fileexistscommand.h"
#include "dirwarden/commands/listcommand.h"
#include "dirwarden/commands/mkdircommand.h"
#include "dirwarden/commands/mv2tempnamcommand.h"
#include "dirwarden/commands/mvcommand.h"
#include "dirwarden/commands/permissions.h"
#include "dirwarden/commands/realpathcommand.h"
#include "dirwarden/commands/rmcommand.h"
#include "dirwarden/commands/rmdircommand.h"
#include "dirwarden/commands/sizecommand.h"
#include "dirwarden/commands/subtreecommand.h"
#include "dirwarden/commands/touchcommand.h"
#include "dirwarden/commands/treecommand.h"
#include "dirwarden/fileops/allowedpaths.h"
#include "dirwarden/output/commandoutput.h"
#include "dirwarden/output/xmlerror.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// The panel's roots of one prepare step: asked afresh every time, so a changed configuration
// takes effect at the next run.
class Gate {
public:
  Gate() { collectProductPaths(allowed, excluded); }
  void check(const std::wstring& path) const { checkPathAllowed(allowed, excluded, std::wstring(), path); }

private:
  std::vector<std::wstring> allowed;
  std::vector<std::wstring> excluded;
};

// The XML commands' form: a failure is answered with its <XmlError/> document and ends the command
// with exit code 0, without an execute step.
template <typename Work>
void xmlPrepare(Work&& work) {
  std::wstring message;
  const XmlErrorCode code = mapXmlErrors(std::forward<Work>(work), message);
  if (code == XmlErrorCode::None) return;
  commandOutput(L"%s", resultXmlError(code, message).c_str());
  throw RunTime::CancelPrepareException();
}

void checkAll(const std::vector<std::wstring>& operands) {
  const Gate gate;
  for (const std::wstring& operand : operands) gate.check(operand);
}

void checkPairs(const std::vector<std::pair<std::wstring, std::wstring>>& pairs) {
  const Gate gate;
  for (const auto& [source, destination] : pairs) {
    gate.check(source);
    gate.check(destination);
    checkDestinationNotUnderSource(source, destination);
  }
}

// With -p the operands are read with "\" for their first "/", as the execute steps then take them.
void firstSlashToBackslash(std::wstring& operand) {
  const std::size_t slash = operand.find(L'/');
  if (slash != std::wstring::npos) operand[slash] = L'\\';
}

void checkOne(const std::wstring& path) {
  Gate().check(path);
}

} // namespace

void RmCommand::prepare() {
  const Gate gate;
  for (const std::wstring& operand : operands) {
    gate.check(operand);
    // The hosting security subsystem takes over the operand's metadata here once it exists; until
    // then isMetadataPresent answers false for every path.
    if (isMetadataPresent(operand)) raiseError(L"%s: security metadata is not supported", 0, operand.c_str());
  }
}

void RmdirCommand::prepare() {
  const Gate gate;
  for (const std::wstring& operand : operands) {
    gate.check(operand);
    // With -p every parent the execute step may remove passes the gate too, the outermost first.
    if (parents) {
      const std::vector<std::wstring> folders = parentFolders(operand);
      for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) gate.check(*folder);
    }
    if ((pathAttributes(std::wstring(), operand, 15) & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      raiseError(L"The (%s) is not directory", 0, operand.c_str());
    }
    if (isMetadataPresent(operand)) raiseError(L"%s: security metadata is not supported", 0, operand.c_str());
  }
}

void MkdirCommand::prepare() {
  const Gate gate;
  for (std::wstring& operand : operands) {
    gate.check(operand);
    if (parents) {
      firstSlashToBackslash(operand);
      const std::size_t slash = operand.find(L'\\');
      if (slash == std::wstring::npos) continue;
      const std::wstring first = operand.substr(0, slash);
      gate.check(first);
      if (pathExists(first)) raiseError(L"The (%s) is already exist", 0, operand.c_str());
    } else if (pathExists(operand)) {
      raiseError(L"The (%s) is already exist", 0, operand.c_str());
    }
  }
}

void CpCommand::prepare() {
  checkPairs(pairs);
}

void MvCommand::prepare() {
  checkPairs(pairs);
}

void CatCommand::prepare() {
  checkAll(operands);
}

void TouchCommand::prepare() {
  checkAll(operands);
}

void FileCommand::prepare() {
  checkAll(operands);
}

void Cp2TempnamCommand::prepare() {
  const Gate gate;
  gate.check(source);
  gate.check(targetFolder);
}

void Mv2TempnamCommand::prepare() {
  const Gate gate;
  gate.check(source);
  gate.check(targetFolder);
}

void ListCommand::prepare() {
  checkOne(path);
}

void RealpathCommand::prepare() {
  checkOne(path);
}

void SubtreeCommand::prepare() {
  checkOne(path);
}

void SizeCommand::prepare() {
  checkOne(path);
}

void TreeCommand::prepare() {
  checkOne(path);
}

void FileExistsCommand::prepare() {
  xmlPrepare([this] { checkOne(path); });
}

void ExRemoveCommand::prepare() {
  xmlPrepare([this] { checkOne(path); });
}

void ExCreateDirectoryCommand::prepare() {
  xmlPrepare([this] { checkOne(path); });
}

void ExTouchCommand::prepare() {
  xmlPrepare([this] { checkOne(path); });
}

void ExCopyCommand::prepare() {
  xmlPrepare([this] { checkPairs({{source, destination}}); });
}

void ExRenameCommand::prepare() {
  xmlPrepare([this] { checkPairs({{oldName, newName}}); });
}

void ExInfoCommand::prepare() {
  const Gate gate;
  // The short and long names join the check once the name queries exist.
  errorCode = mapXmlErrors([&] { gate.check(path); }, errorMessage);
}

void EffectivePermissionsCommand::prepare() {
  const Gate gate;
  errorCode = mapXmlErrors([&] { gate.check(path); }, errorMessage);
}

void Permissions::prepare() {
  if (mode == PermissionsConvertCommon) return;
  // The list modes prepare the accounts here once the permissions engine exists.
  checkOne(path);
}

void FileExistsCommand::execute() {
  std::wstring message;
  const XmlErrorCode code = mapXmlErrors([this] { commandOutput(L"%d\n", pathExists(path) ? 0 : 1); }, message);
  if (code != XmlErrorCode::None) commandOutput(L"%s", resultXmlError(code, message).c_str());
}
