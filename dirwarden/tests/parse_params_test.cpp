// The key=value words of the "--" commands: the map, the texts of the checks, and each
// command's parse with its counts, keys and fields.
#include "dirwarden/tests/parsefixture.h"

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

#include <map>

using parsetest::failure;
using parsetest::parse;

namespace {

// The words die with w when this returns, so the map handed back has to stand without them. Tests
// can therefore pass a plain list and keep only the map.
ParamMap mapOf(std::vector<std::wstring> words) {
  dispatchtest::Words w(std::move(words));
  return ParamMap(w.count(), w.data());
}

using Entries = std::map<std::wstring, std::wstring>;

// Copied into a std::map so that one comparison covers keys and values together, whatever order
// the words came in. An extra key fails it just as a missing one does.
Entries entries(const ParamMap& map) {
  return Entries(map.begin(), map.end());
}

} // namespace

TEST(ParseParams, MapOfKeyValueWords) {
  // The last word with a key wins: "a" is stored first and "b" replaces it.
  EXPECT_EQ((Entries{{L"--path", L"b"}}), entries(mapOf({L"--path=a", L"--path=b"})));
  // A word without "=" stores an empty value, and it does so even over an earlier "a".
  EXPECT_EQ((Entries{{L"--path", L""}}), entries(mapOf({L"--path=a", L"--path"})));
  // Only the first "=" separates key from value, so the later ones stay in the value.
  EXPECT_EQ((Entries{{L"--path", L"a=b=c"}}), entries(mapOf({L"--path=a=b=c"})));
  // Keys are any text, compared exactly.
  EXPECT_EQ((Entries{{L"--Path", L"1"}, {L"--path", L"2"}, {L"plain", L""}, {L"", L"x"}}),
            entries(mapOf({L"--Path=1", L"--path=2", L"plain", L"=x"})));
  EXPECT_TRUE(entries(mapOf({})).empty());
}

// Required keys come first and bare, optional ones follow in brackets, each on its own line after
// four spaces. The order is that of the lists, and no line feed closes the text. With both lists
// empty even the heading goes, which leaves "".
TEST(ParseParams, PossibleParametersText) {
  EXPECT_EQ(L"Possible parameters is:\n    --path\n    [--with-child-objects]\n    [--child-objects-only]",
            Params::possibleParameters({L"--path"}, {L"--with-child-objects", L"--child-objects-only"}));
  EXPECT_EQ(L"Possible parameters is:\n    --source\n    --destination",
            Params::possibleParameters({L"--source", L"--destination"}, {}));
  EXPECT_EQ(L"Possible parameters is:\n    [--a]", Params::possibleParameters({}, {L"--a"}));
  EXPECT_EQ(L"", Params::possibleParameters({}, {}));
}

TEST(ParseParams, CheckReportsTheFirstMissingOrUnexpectedKey) {
  struct Case {
    std::vector<std::wstring> words;
    const char* text; // "": the check passes
  };
  // Each case is checked against the required keys "--b", "--a" and the optional "--c". "--b"
  // stands first on purpose: list order then differs from sorted order, and the texts show which
  // one applies. "--internal-package-name" passes although neither list has it, and the texts do
  // not offer it. Among unexpected keys "--B" comes before "--x", as a capital letter has the
  // lower character code.
  const Case cases[] = {
      {{L"--b=1", L"--a=2", L"--c"}, ""},
      {{L"--b=1", L"--a=2", L"--internal-package-name=p"}, ""},
      // The first missing key in list order.
      {{L"--c"}, "Missing required parameter --b. Possible parameters is:\n    --b\n    --a\n    [--c]"},
      {{L"--b"}, "Missing required parameter --a. Possible parameters is:\n    --b\n    --a\n    [--c]"},
      // The first unexpected key in the map's order, whatever the order of the words.
      {{L"--b", L"--a", L"--z", L"--x", L"--B"},
       "Unexpected parameter --B. Possible parameters is:\n    --b\n    --a\n    [--c]"},
      {{L"--b", L"--a", L"--z", L"--x"},
       "Unexpected parameter --x. Possible parameters is:\n    --b\n    --a\n    [--c]"},
  };
  for (const Case& c : cases) {
    const ParamMap map = mapOf(c.words);
    // A check that passes raises nothing, so failure gives "" and matches the empty text of the
    // first two cases. The word count only labels a mismatch.
    EXPECT_EQ(c.text, failure([&] { Params(map).check({L"--b", L"--a"}, {L"--c"}); })) << c.words.size();
  }
}

TEST(ParseParams, GetAndReportMissingParameter) {
  const ParamMap map = mapOf({L"--path=x", L"--empty"});
  const Params params(map);
  EXPECT_EQ(L"x", params.get(L"--path"));
  // A key that is present wins over the default even when its value is empty: the answer is "",
  // not "d".
  EXPECT_EQ(L"", params.get(L"--empty", true, L"d"));
  // The default is used only when the key is absent and the second argument says it is not
  // required.
  EXPECT_EQ(L"d", params.get(L"--other", false, L"d"));
  // Without further arguments the key counts as required. The text stops after ". " because get is
  // given no key lists to print.
  EXPECT_EQ("Missing required parameter --other. ", failure([&] { params.get(L"--other"); }));
  // A required key ignores the default: "d" is passed, yet the call still raises.
  EXPECT_EQ("Missing required parameter --other. ", failure([&] { params.get(L"--other", true, L"d"); }));
  EXPECT_EQ("Missing required parameter --k. Possible parameters is:\n    --k",
            failure([] { Params::reportMissingParameter(L"--k", {L"--k"}, {}); }));
}

// A parse refuses in two ways: wrong keys raise an exception with a text, while a wrong number of
// words makes it return false. The cases below tell the two apart, and with them the order of the
// checks.
TEST(ParseParams, ExCommandsCheckKeysBeforeCounts) {
  {
    ExCopyCommand copy;
    // The words come in the opposite order to the fields, so the fields must be filled by key and
    // not by position.
    ASSERT_TRUE(parse(copy, {L"--destination=C:\\b", L"--source=C:\\a"}));
    EXPECT_EQ(L"C:\\a", copy.source);
    EXPECT_EQ(L"C:\\b", copy.destination);
  }
  {
    ExRenameCommand rename;
    ASSERT_TRUE(parse(rename, {L"--old-name=a", L"--new-name=b=c"}));
    EXPECT_EQ(L"a", rename.oldName);
    EXPECT_EQ(L"b=c", rename.newName);
  }
  // A key given twice passes the check and fails the count.
  ExCopyCommand twice;
  // Three words make a map of two keys, with "c" as the source. Both required keys are there, so
  // nothing is raised, but three words are not the two the command takes.
  EXPECT_FALSE(parse(twice, {L"--source=a", L"--destination=b", L"--source=c"}));
  // One word is also a wrong count, yet the result is the text of the missing key and not false.
  // This is what shows that the keys are checked first.
  ExRenameCommand one;
  EXPECT_EQ("Missing required parameter --new-name. Possible parameters is:\n    --old-name\n    --new-name",
            failure([&] { parse(one, {L"--old-name=a"}); }));

  ExRemoveCommand remove;
  ExCreateDirectoryCommand create;
  ExTouchCommand touch;
  // These three commands share one contract: a single "--path" word. The objects live outside the
  // loop so that their fields can be read after it.
  for (Command* command : std::initializer_list<Command*>{&remove, &create, &touch}) {
    SCOPED_TRACE(std::string(command->usageText()));
    EXPECT_TRUE(parse(*command, {L"--path=C:\\x=y"}));
    // "--internal-package-name" passes the check but counts as a word.
    EXPECT_FALSE(parse(*command, {L"--path=C:\\x", L"--internal-package-name=p"}));
    EXPECT_EQ("Unexpected parameter --force. Possible parameters is:\n    --path", failure([&] {
                parse(*command, {L"--path=C:\\x", L"--force"});
              }));
    // Even with no words at all the key check speaks first, so the parse raises instead of
    // returning false.
    EXPECT_EQ("Missing required parameter --path. Possible parameters is:\n    --path",
              failure([&] { parse(*command, {}); }));
  }
  // The later parses in the loop were refused, some of them with the other path "C:\x". The value
  // from the first parse is still here, so a refused parse leaves the field as it was.
  EXPECT_EQ(L"C:\\x=y", remove.path);
  EXPECT_EQ(L"C:\\x=y", create.path);
  EXPECT_EQ(L"C:\\x=y", touch.path);
}

TEST(ParseParams, EffectivePermissionsFlags) {
  struct Case {
    std::vector<std::wstring> words;
    int flags;
  };
  // "--with-child-objects" adds 1 and "--child-objects-only" adds 2, so both give 3. Only the
  // presence of the key matters: "=no" and an empty value set the flag too. Unlike the commands
  // above, this one also accepts "--internal-package-name" as an extra word.
  const Case cases[] = {
      {{L"--path=f"}, 0},
      {{L"--path=f", L"--with-child-objects"}, 1},
      {{L"--child-objects-only=no", L"--path=f"}, 2},
      {{L"--path=f", L"--with-child-objects=", L"--child-objects-only", L"--internal-package-name=x"}, 3},
  };
  for (const Case& c : cases) {
    EffectivePermissionsCommand command;
    ASSERT_TRUE(parse(command, c.words));
    EXPECT_EQ(L"f", command.path);
    EXPECT_EQ(c.flags, command.flags);
  }
  EffectivePermissionsCommand missing;
  EXPECT_EQ(
      "Missing required parameter --path. Possible parameters is:\n    --path\n    [--with-child-objects]\n "
      "   [--child-objects-only]",
      failure([&] { parse(missing, {L"--with-child-objects"}); }));
}

namespace {

// The owned "--permissions" objects of "--tree" and "--ex-info" connect the stand-in database.
template <class Base>
class WithStandIn : public Base {
public:
  // Only a reference to the panel is kept, so the panel has to be declared before the command and
  // outlive it.
  explicit WithStandIn(dispatchtest::PanelStandIn& panel) : m_panel(panel) {}
  // Counts the calls of newPermissions, which shows whether a parse built the object and how
  // often.
  int built = 0;

protected:
  // Replaces the factory step of the command under test. The command's own parse decides whether
  // to call it, and the caller owns the result.
  std::unique_ptr<Permissions> newPermissions() override {
    ++built;
    return std::unique_ptr<Permissions>(m_panel.newPermissions());
  }

private:
  dispatchtest::PanelStandIn& m_panel;
};

} // namespace

TEST(ParseParams, TreeKindsFlagsAndOwnedPermissions) {
  dispatchtest::PanelStandIn panel;
  struct Case {
    std::vector<std::wstring> words;
    int kind;
    bool recursive, fileInfo, withPermissions;
  };
  // Without a kind word the kind is 2, "--folders" gives 0 and "--files" gives 1. With both,
  // "--files" wins, even when written "--files=no", because values of these keys are not looked
  // at. The last case likewise sets "recursive" from "--recursive=".
  const Case cases[] = {
      {{L"--path=C:\\d"}, 2, false, false, false},
      {{L"--path=C:\\d", L"--folders"}, 0, false, false, false},
      {{L"--files", L"--path=C:\\d"}, 1, false, false, false},
      {{L"--path=C:\\d", L"--folders", L"--files=no"}, 1, false, false, false},
      {{L"--path=C:\\d", L"--recursive=", L"--file-info", L"--permissions"}, 2, true, true, true},
  };
  // A new command for each case, so that no flag, count or owned object is carried over. The panel
  // is shared, and its calls add up over all cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size());
    WithStandIn<TreeCommand> tree(panel);
    ASSERT_TRUE(parse(tree, c.words));
    EXPECT_EQ(L"C:\\d", tree.path);
    EXPECT_EQ(c.kind, tree.kind);
    EXPECT_EQ(c.recursive, tree.recursive);
    EXPECT_EQ(c.fileInfo, tree.fileInfo);
    EXPECT_EQ(c.withPermissions, tree.withPermissions);
    // The owned object exists exactly when "--permissions" was given; otherwise the pointer stays
    // null.
    EXPECT_EQ(c.withPermissions, tree.permissions != nullptr);
    EXPECT_EQ(c.withPermissions ? 1 : 0, tree.built);
    EXPECT_EQ(-1, tree.level);
  }
  // The database was reached by the one owned object.
  EXPECT_EQ(1u, panel.calls.size());

  WithStandIn<TreeCommand> tree(panel);
  EXPECT_EQ(
      "Unexpected parameter --tree. Possible parameters is:\n    --path\n    [--recursive]\n    "
      "[--permissions]\n    [--file-info]\n    [--folders]\n    [--files]",
      failure([&] {
        parse(tree, {L"--path=x", L"--tree"});
      }));
  // A refused parse must not leave a permissions object behind.
  EXPECT_EQ(0, tree.built);
}

TEST(ParseParams, ExInfoResolvesItsPathAndOwnsPermissions) {
  dispatchtest::PanelStandIn panel;
  {
    WithStandIn<ExInfoCommand> info(panel);
    // The path is resolved before it is stored: "a\.." cancels out, "." and the last "\" are
    // dropped, and the "\\?\" prefix is added, which leaves "\\?\C:\b\c".
    ASSERT_TRUE(parse(info, {L"--path=C:\\a\\..\\b\\.\\c\\", L"--short-path", L"--sharing-access"}));
    EXPECT_EQ(L"\\\\?\\C:\\b\\c", info.path);
    EXPECT_TRUE(info.shortPath);
    EXPECT_FALSE(info.longPath);
    EXPECT_FALSE(info.deleteAccess);
    EXPECT_TRUE(info.sharingAccess);
    EXPECT_FALSE(info.withPermissions);
    EXPECT_EQ(nullptr, info.permissions);
  }
  {
    WithStandIn<ExInfoCommand> info(panel);
    ASSERT_TRUE(parse(info, {L"--path=C:\\", L"--long-path", L"--delete-access", L"--permissions=x"}));
    // A drive root keeps its "\", unlike the folder above.
    EXPECT_EQ(L"\\\\?\\C:\\", info.path);
    EXPECT_TRUE(info.longPath);
    EXPECT_TRUE(info.deleteAccess);
    EXPECT_TRUE(info.withPermissions);
    EXPECT_NE(nullptr, info.permissions);
    EXPECT_EQ(1, info.built);
  }
  WithStandIn<ExInfoCommand> empty(panel);
  // rfind with position 0 matches only at the start, so this tests how the text begins and leaves
  // its ending open.
  EXPECT_EQ(0u, failure([&] { parse(empty, {L"--path="}); }).rfind("Empty input path", 0));
}

namespace {

// The using lines make commandWord readable from the tests and take over the base constructors, so
// that a recording provider can be passed in.
class OpenPermissions : public Permissions {
public:
  using Permissions::commandWord;
  using Permissions::Permissions;
};

} // namespace

TEST(ParseParams, PermissionsSubCommands) {
  dispatchtest::PanelStandIn panel;
  struct Case {
    std::vector<std::wstring> words;
    PermissionsMode mode;
    const wchar_t* path;
    const wchar_t* input;
    int flags;
  };
  // The first word picks the mode and the rest are keys in any order. "--inherit-from-parent" adds
  // 1 and "--replace-on-children" adds 2, by presence alone: "=0" still gives 1.
  // "--convert-common" works on the text only, so its path stays empty.
  const Case cases[] = {
      {{L"--list", L"--file=C:\\f"}, PermissionsList, L"C:\\f", L"", 0},
      {{L"--list-common", L"--file=C:\\f"}, PermissionsListCommon, L"C:\\f", L"", 0},
      {{L"--list-advanced", L"--file=C:\\f", L"--internal-package-name=p"}, PermissionsListAdvanced, L"C:\\f", L"", 0},
      {{L"--set", L"--xml=<a/>", L"--file=C:\\f"}, PermissionsSet, L"C:\\f", L"<a/>", 0},
      {{L"--set-common", L"--file=C:\\f", L"--xml=x", L"--replace-on-children"},
       PermissionsSetCommon,
       L"C:\\f",
       L"x",
       2},
      {{L"--set-advanced", L"--file=C:\\f", L"--xml=x", L"--inherit-from-parent=0"},
       PermissionsSetAdvanced,
       L"C:\\f",
       L"x",
       1},
      {{L"--set-common", L"--file=C:\\f", L"--xml=x", L"--inherit-from-parent", L"--replace-on-children"},
       PermissionsSetCommon,
       L"C:\\f",
       L"x",
       3},
      {{L"--convert-common", L"--xml=a=b"}, PermissionsConvertCommon, L"", L"a=b", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.words[0].begin(), c.words[0].end()));
    // The provider is given the address of panel.calls, so the panel stands outside the loop and
    // outlives each of these objects.
    OpenPermissions permissions(std::make_unique<dbtest::RecordingProvider>(&panel.calls));
    ASSERT_TRUE(parse(permissions, c.words));
    EXPECT_EQ(c.words[0], permissions.commandWord);
    EXPECT_EQ(c.mode, permissions.mode);
    EXPECT_EQ(c.path, permissions.path);
    EXPECT_EQ(c.input, permissions.input);
    EXPECT_EQ(c.flags, permissions.flags);
  }
}

TEST(ParseParams, PermissionsRefusals) {
  dispatchtest::PanelStandIn panel;
  struct Case {
    std::vector<std::wstring> words;
    const char* text;
  };
  // Each sub-command has its own key list. Plain "--set" refuses "--replace-on-children", which
  // "--set-common" takes, and "--list" refuses "--xml". The first word is always read as the
  // sub-command, so "--file=f" in that place is reported as an unknown command and not as a key.
  const Case cases[] = {
      {{L"--list", L"--file=f", L"--xml=x"}, "Unexpected parameter --xml. Possible parameters is:\n    --file"},
      {{L"--set", L"--file=f"}, "Missing required parameter --xml. Possible parameters is:\n    --file\n    --xml"},
      {{L"--set", L"--file=f", L"--xml=x", L"--replace-on-children"},
       "Unexpected parameter --replace-on-children. Possible parameters is:\n    --file\n    --xml"},
      {{L"--convert-common", L"--file=f", L"--xml=x"},
       "Unexpected parameter --file. Possible parameters is:\n    --xml"},
      // Sub-commands are compared exactly; the text ends with the last word, no line feed.
      {{L"--List", L"--file=f"},
       "command --List not supported. Possible commands is:\n   --list\n   --list-common\n   --list-advanced\n   "
       "--set\n   --set-common\n   --set-advanced\n   --convert-common"},
      {{L"--file=f"},
       "command --file=f not supported. Possible commands is:\n   --list\n   --list-common\n   --list-advanced\n   "
       "--set\n   --set-common\n   --set-advanced\n   --convert-common"},
  };
  for (const Case& c : cases) {
    OpenPermissions permissions(std::make_unique<dbtest::RecordingProvider>(&panel.calls));
    EXPECT_EQ(c.text, failure([&] { parse(permissions, c.words); }));
  }
  OpenPermissions none(std::make_unique<dbtest::RecordingProvider>(&panel.calls));
  // No words at all is a matter of count: the parse returns false and raises nothing.
  EXPECT_FALSE(parse(none, {}));
}
