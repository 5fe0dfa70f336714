// The parses of the commands whose words are key=value pairs: "--permissions", "--tree",
// "--ex-info", "--effective-permissions", "--ex-copy", "--ex-rename", "--ex-remove",
// "--ex-create-directory" and "--ex-touch". The checks of the keys come before the word counts,
// so a missing or unexpected key is reported rather than the usage.
#include "base/fs/longpath.h"
#include "base/runtime/raise.h"
#include "dirwarden/commands/effectivepermissionscommand.h"
#include "dirwarden/commands/excopycommand.h"
#include "dirwarden/commands/excreatedirectorycommand.h"
#include "dirwarden/commands/exinfocommand.h"
#include "dirwarden/commands/exremovecommand.h"
#include "dirwarden/commands/exrenamecommand.h"
#include "dirwarden/commands/extouchcommand.h"
#include "dirwarden/commands/params.h"
#include "dirwarden/commands/permissions.h"
#include "dirwarden/commands/treecommand.h"

namespace {

// "--ex-remove", "--ex-create-directory" and "--ex-touch": one "--path" word.
bool pathWord(int count, wchar_t** words, std::wstring& path) {
  // The map is a named local because Params keeps a reference to it, so it has to outlive every
  // call on params.
  const ParamMap map(count, words);
  const Params params(map);
  params.check({L"--path"}, {});
  // The map folds repeated keys into one entry, so the raw word count is what catches them:
  // "--path=a --path=b" passes the check with one key but has count 2 and ends in the usage.
  // "--internal-package-name=x" passes the check too and is turned away here in the same way.
  if (count != 1) return false;
  path = params.get(L"--path");
  return true;
}

// "--ex-copy" and "--ex-rename": two required keys in two words.
bool twoKeyWords(int count, wchar_t** words, const wchar_t* firstKey, const wchar_t* secondKey, std::wstring& first,
                 std::wstring& second) {
  const ParamMap map(count, words);
  const Params params(map);
  params.check({firstKey, secondKey}, {});
  // With both keys known to be present, a count of 2 leaves no room for a repeated key or an extra
  // "--internal-package-name" word. The two words may come in either order, since the values are
  // fetched by key.
  if (count != 2) return false;
  first = params.get(firstKey);
  second = params.get(secondKey);
  return true;
}

} // namespace

bool Permissions::parse(int count, wchar_t** words) {
  // Without this test words[0] would be read from an empty list and count - 1 would be negative.
  if (count == 0) return false;
  commandWord = words[0];
  // The sub-command word is left out of the map; inside it, check would report it as an unexpected
  // parameter.
  const ParamMap map(count - 1, words + 1);
  const Params params(map);

  std::wstring possible;
  // Each call records the word it tries before comparing it, so when the last branch is reached
  // the text holds all seven sub-commands in the order of the chain. A new sub-command tested
  // through this lambda joins the error message by itself.
  auto is = [&](const wchar_t* word) {
    if (!possible.empty()) possible += L'\n';
    possible += L"   ";
    possible += word;
    return commandWord == word;
  };
  // The presence of a key is what counts, not its value: "--replace-on-children=0" still sets bit
  // 1. Both keys together give flags 3.
  auto setFlags = [&] {
    flags = 0;
    if (params.has(L"--replace-on-children")) flags |= 2;
    if (params.has(L"--inherit-from-parent")) flags |= 1;
  };

  if (is(L"--list")) {
    params.check({L"--file"}, {});
    path = params.get(L"--file");
    mode = PermissionsList;
  } else if (is(L"--list-common")) {
    params.check({L"--file"}, {});
    path = params.get(L"--file");
    mode = PermissionsListCommon;
  } else if (is(L"--list-advanced")) {
    params.check({L"--file"}, {});
    path = params.get(L"--file");
    mode = PermissionsListAdvanced;
  } else if (is(L"--set")) {
    // Neither inheritance key is in these lists, so giving one with "--set" raises an error
    // instead of being dropped silently, and flags keeps its initial 0.
    params.check({L"--file", L"--xml"}, {});
    path = params.get(L"--file");
    input = params.get(L"--xml");
    mode = PermissionsSet;
  } else if (is(L"--set-common")) {
    params.check({L"--file", L"--xml"}, {L"--inherit-from-parent", L"--replace-on-children"});
    path = params.get(L"--file");
    input = params.get(L"--xml");
    setFlags();
    mode = PermissionsSetCommon;
  } else if (is(L"--set-advanced")) {
    params.check({L"--file", L"--xml"}, {L"--inherit-from-parent", L"--replace-on-children"});
    path = params.get(L"--file");
    input = params.get(L"--xml");
    setFlags();
    mode = PermissionsSetAdvanced;
  } else if (is(L"--convert-common")) {
    // No "--file" is taken, so path stays empty; prepare returns early for this mode and never
    // puts that empty path through the gate.
    params.check({L"--xml"}, {});
    input = params.get(L"--xml");
    mode = PermissionsConvertCommon;
  } else {
    raiseError(L"command %s not supported. Possible commands is:\n%s", 0, commandWord.c_str(), possible.c_str());
  }
  return true;
}

// The default constructor connects the panel database, so asking for permissions makes an
// unreachable database fail the command while it is still parsing.
std::unique_ptr<Permissions> TreeCommand::newPermissions() {
  return std::make_unique<Permissions>();
}

bool TreeCommand::parse(int count, wchar_t** words) {
  const ParamMap map(count, words);
  const Params params(map);
  // No word count is compared after this check, so a repeated key is accepted and its last value
  // wins. Bad words end in a raised error; this parse never answers false.
  params.check({L"--path"}, {L"--recursive", L"--permissions", L"--file-info", L"--folders", L"--files"});
  path = params.get(L"--path");
  if (params.has(L"--recursive")) recursive = true;
  if (params.has(L"--permissions")) {
    withPermissions = true;
    permissions = newPermissions();
  }
  if (params.has(L"--file-info")) fileInfo = true;
  // Both kinds given list the files only.
  if (params.has(L"--folders") && !params.has(L"--files")) kind = 0;
  // Tested on its own so that "--files" decides whether or not "--folders" was given. With neither
  // key, kind keeps the value it had.
  if (params.has(L"--files")) kind = 1;
  return true;
}

std::unique_ptr<Permissions> ExInfoCommand::newPermissions() {
  return std::make_unique<Permissions>();
}

bool ExInfoCommand::parse(int count, wchar_t** words) {
  const ParamMap map(count, words);
  const Params params(map);
  params.check({L"--path"},
               {L"--permissions", L"--short-path", L"--long-path", L"--delete-access", L"--sharing-access"});
  // Resolved before prepare runs, so the gate there judges the resolved path and not the word as
  // typed. An error raised here also comes before the mapXmlErrors call in prepare.
  path = resolvePath(L"", params.get(L"--path"));
  if (params.has(L"--permissions")) {
    withPermissions = true;
    permissions = newPermissions();
  }
  if (params.has(L"--short-path")) shortPath = true;
  if (params.has(L"--long-path")) longPath = true;
  if (params.has(L"--delete-access")) deleteAccess = true;
  if (params.has(L"--sharing-access")) sharingAccess = true;
  return true;
}

bool EffectivePermissionsCommand::parse(int count, wchar_t** words) {
  const ParamMap map(count, words);
  const Params params(map);
  params.check({L"--path"}, {L"--with-child-objects", L"--child-objects-only"});
  path = params.get(L"--path");
  // The two keys do not exclude each other: given together, they set both bits.
  if (params.has(L"--with-child-objects")) flags |= 1;
  if (params.has(L"--child-objects-only")) flags |= 2;
  return true;
}

bool ExCopyCommand::parse(int count, wchar_t** words) {
  // The argument order ties each key to its member, and prepare relies on it: checkPairs tests
  // that the destination does not lie under the source, so swapping them would turn that test
  // around.
  return twoKeyWords(count, words, L"--source", L"--destination", source, destination);
}

bool ExRenameCommand::parse(int count, wchar_t** words) {
  return twoKeyWords(count, words, L"--old-name", L"--new-name", oldName, newName);
}

bool ExRemoveCommand::parse(int count, wchar_t** words) {
  return pathWord(count, words, path);
}

bool ExCreateDirectoryCommand::parse(int count, wchar_t** words) {
  return pathWord(count, words, path);
}

bool ExTouchCommand::parse(int count, wchar_t** words) {
  return pathWord(count, words, path);
}
