// The dispatcher: the account of the user word, the 25 objects built in table order before the
// search, the first exact match, and the failures that end the run; the commands' words, usage
// texts and narrow-word flags.
#include "dirwarden/tests/dispatcherfixture.h"

#include "base/security/vaccount.h"
#include "dirwarden/commands/subtreecommand.h"

#include <stdexcept>

using dispatchtest::PanelStandIn;
using dispatchtest::ProbeCommand;
using dispatchtest::TestDispatcher;
using dispatchtest::Words;

namespace {

struct Expected {
  const wchar_t* word;
  bool narrow;
  const char* usage;
};

// In the order of the table.
const Expected expected[] = {
    {L"cat", true, "Usage:\ncat [-][file]...\n"},
    {L"cp", true,
     "Usage:\ncp [keys] file\n\t-r, -R --recursive\tcopy file hierarchies\n\t-f, --force\tremove existent path "
     "before copy\n\t-l, --link\tmake hard link\n"},
    {L"mv", true, "Usage:\nmv [-f] file\n\t-f, --force\tremove existent path before copy\n"},
    {L"touch", true,
     "Usage:\ntouch [OPTION]... FILE...\n\tor: [-acm] MMDDhhmm[YY] FILE... (obsolescent)\n\tUpdate the access and "
     "modification times of each FILE\n\t-a                     change only the access time\n\t-c, --no-create     "
     "   do not create any files\n\t-f                     (ignored)\n\t-m                     change only the "
     "modification time\n\t-r, --reference=FILE   use this file's times instead of current time\n\t-t STAMP       "
     "        use [[CC]YY]MMDDhhmm[.ss] instead of current time"},
    {L"rm", true,
     "Usage:\nrm [keys] file\n\t-r, -R --recursive\tremove directories as regular files\n\t-d, "
     "--directory\trecursivly remove directories and its content\n\t-f, --force\tdo not display errors if target "
     "absent\n"},
    {L"mkdir", true, "Usage:\nmkdir [-p] directory ...\n"},
    {L"rmdir", true, "Usage:\nrmdir [-p] directory ...\n\t-p\tall components of path will be removed\n"},
    {L"file", true, "Usage:\nfile anyfile...\n"},
    {L"list", false, "Usage:\nlist (dirs | files | both) path\n"},
    {L"cp2tempnam", false, "Usage:\ncp2tempnam source path [prefix]\n"},
    {L"mv2tempnam", false, "Usage:\nmv2tempnam source path [prefix]\n"},
    {L"file_exists", false, "Usage:\nfile_exists path\n"},
    {L"--permissions", false, "Usage:\npermissions --list | --set [args from stdin (delimiter - \\n)]\n"},
    {L"realpath", false, "Usage:\nrealpath path\n"},
    {L"subtree", false, "Usage:\nsubtree path\n"},
    {L"size", false, "Usage:\nsize path\n"},
    {L"unpack-archive", false, "Usage:\nunpack-archive [type] 'archive path' 'unpack to'\n"},
    {L"--tree", false,
     "Usage:\n--tree --path='path' [--recursive] [--permissions] [--file-info] [--folders] [--files]\n"},
    {L"--ex-info", false,
     "Usage:\n--ex-info --path='path' [--permissions] [--short-path] "
     "[--long-path][--delete-access][--sharing-access]\n"},
    {L"--effective-permissions", false,
     "Usage: --effective-permissions --path=filename [--with-child-objects] [--child-objects-only]\n"},
    {L"--ex-copy", false,
     "Usage:\n--ex-copy --source={source or directory file} --destination={destination or directory file}\n"},
    {L"--ex-rename", false,
     "Usage:\n--ex-rename --old-name={source or directory file} --new-name={destination or directory file}\n"},
    {L"--ex-remove", false, "Usage:\n--ex-remove --path={file or directory path}\n"},
    {L"--ex-create-directory", false, "Usage:\n--ex-create-directory --path={directory path}\n"},
    {L"--ex-touch", false, "Usage:\n--ex-touch --path={directory path}\n"},
};

std::vector<std::size_t> allIndexes() {
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < commandCount; ++i) all.push_back(i);
  return all;
}

class Dispatcher : public ::testing::Test {
protected:
  void SetUp() override { dispatchtest::setShowAll(0); }
  PanelStandIn panel;
};

} // namespace

TEST(UserWord, RootAndPopuserInAnyCaseAreTheBuiltInAdministrator) {
  const VAccount administrator = administratorSid();
  for (const wchar_t* word : {L"root", L"ROOT", L"rOoT", L"popuser", L"POPUSER", L"PopUser"}) {
    const VAccount account = DirWarden::accountOfUser(word);
    ASSERT_FALSE(account.empty()) << word;
    EXPECT_TRUE(EqualSid(account.psid(), administrator.psid())) << word;
  }
}

TEST(UserWord, OtherWordsAreLookedUpAsTypedDownToBuiltinAndNtAuthority) {
  EXPECT_TRUE(EqualSid(DirWarden::accountOfUser(L"Administrators").psid(), administratorsSid().psid()));
  EXPECT_TRUE(EqualSid(DirWarden::accountOfUser(L"SYSTEM").psid(), systemSid().psid()));
  // Only the two words are special: their neighbours are account names like any other.
  for (const wchar_t* word : {L"roots", L"root ", L"pop user"}) {
    try {
      DirWarden::accountOfUser(word);
      ADD_FAILURE() << "no failure for an unknown account";
    } catch (const std::exception& e) {
      EXPECT_EQ(0, std::string(e.what()).rfind("Unable to lookup SID for name ", 0)) << e.what();
    }
  }
}

TEST_F(Dispatcher, AnUnknownUserFailsBeforeAnyCommandIsBuilt) {
  for (const wchar_t* command : {L"cat", L"no-such-command"}) {
    TestDispatcher app(panel);
    Words words({L"dirwarden.exe", L"no-such-account", command});
    EXPECT_EQ(1, app.run(words.count(), words.data(), false));
    EXPECT_TRUE(app.built.empty());
  }
}

TEST_F(Dispatcher, BuildsEveryCommandInTableOrderWithItsWordUsageAndNarrowFlag) {
  TestDispatcher app(panel);
  Words words({L"dirwarden.exe", L"root", L"no-such-command"});
  EXPECT_EQ(1, app.run(words.count(), words.data(), false));
  EXPECT_EQ(allIndexes(), app.built);
  ASSERT_EQ(commandCount, app.objects().size());
  ASSERT_EQ(std::size(expected), commandCount);
  for (std::size_t i = 0; i < commandCount; ++i) {
    const Command& command = *app.objects()[i];
    EXPECT_EQ(expected[i].word, command.name()) << i;
    EXPECT_STREQ(expected[i].usage, command.usageText()) << i;
    EXPECT_EQ(expected[i].narrow, command.narrowWordsNeeded()) << i;
    EXPECT_TRUE(command.target.empty()) << i;
  }
  // The database was reached although no command matched.
  EXPECT_EQ(1u, panel.calls.size());
}

TEST_F(Dispatcher, RunsTheFirstExactMatchWithTheUserAccount) {
  struct Case {
    const wchar_t* user;
    const wchar_t* command;
    int result; // 7: the probe ran
    std::size_t ran;
  };
  const Case cases[] = {
      {L"root", L"cat", 7, 0},
      {L"POPUSER", L"--ex-touch", 7, 24},
      {L"Administrators", L"--permissions", 7, 12},
      {L"root", L"CAT", 1, commandCount},
      {L"root", L"--Tree", 1, commandCount},
      {L"root", L"cat ", 1, commandCount},
      {L"root", L"--tree=x", 1, commandCount},
  };
  for (const Case& c : cases) {
    TestDispatcher app(panel);
    app.probes = true;
    Words words({L"dirwarden.exe", c.user, c.command, L"more"});
    EXPECT_EQ(c.result, app.run(words.count(), words.data(), false)) << c.command;
    EXPECT_EQ(allIndexes(), app.built) << c.command;
    for (std::size_t i = 0; i < commandCount; ++i) {
      const auto& probe = static_cast<const ProbeCommand&>(*app.objects()[i]);
      EXPECT_EQ(i == c.ran ? 1 : 0, probe.starts) << c.command << " " << i;
      EXPECT_EQ(i == c.ran, !probe.target.empty()) << c.command << " " << i;
    }
    if (c.ran < commandCount) {
      const VAccount user = DirWarden::accountOfUser(c.user);
      EXPECT_TRUE(EqualSid(app.objects()[c.ran]->target.psid(), user.psid())) << c.command;
    }
  }
}

TEST_F(Dispatcher, AFailingConstructorEndsTheRunWhateverTheCommandWord) {
  for (const wchar_t* command : {L"cat", L"--ex-touch", L"no-such-command"}) {
    TestDispatcher app(panel);
    app.probes = true;
    app.failAt = 5;
    Words words({L"dirwarden.exe", L"root", command, L"x"});
    EXPECT_EQ(1, app.run(words.count(), words.data(), false)) << command;
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 2, 3, 4, 5}), app.built) << command;
  }
}

TEST_F(Dispatcher, AFailedAllocationFailsOnlyASearchThatReachesIt) {
  {
    TestDispatcher app(panel);
    app.probes = true;
    app.nullAt = 3;
    Words words({L"dirwarden.exe", L"root", L"mv", L"x"});
    EXPECT_EQ(7, app.run(words.count(), words.data(), false));
  }
  for (const wchar_t* command : {L"touch", L"rm"}) {
    TestDispatcher app(panel);
    app.probes = true;
    app.nullAt = 3;
    Words words({L"dirwarden.exe", L"root", command, L"x"});
    EXPECT_EQ(1, app.run(words.count(), words.data(), false)) << command;
    EXPECT_EQ(allIndexes(), app.built);
  }
}

TEST_F(Dispatcher, AnUnreachableDatabaseFailsEveryRun) {
  panel.refused = {L"paneladmin", L"", L"root", L"admin"};
  for (const wchar_t* command : {L"cat", L"subtree", L"no-such-command"}) {
    TestDispatcher app(panel);
    Words words({L"dirwarden.exe", L"root", command});
    EXPECT_EQ(1, app.run(words.count(), words.data(), false)) << command;
    EXPECT_EQ(dispatchtest::kPermissionsIndex + 1, app.built.size()) << command;
  }
}

TEST_F(Dispatcher, AWordAloneOrAnUnbuiltStepEndsWithExitCodeOne) {
  for (const wchar_t* command : {L"cat", L"--permissions", L"unpack-archive", L"--ex-touch"}) {
    TestDispatcher app(panel);
    Words alone({L"dirwarden.exe", L"root", command});
    EXPECT_EQ(1, app.run(alone.count(), alone.data(), false)) << command;
    TestDispatcher again(panel);
    Words more({L"dirwarden.exe", L"root", command, L"x"});
    EXPECT_EQ(1, again.run(more.count(), more.data(), false)) << command;
  }
}

TEST(SubtreeConstructor, ShowAllFollowsTheDwordAndFailsOnAnyOtherType) {
  dispatchtest::setShowAll(1);
  EXPECT_TRUE(SubtreeCommand().showAll);
  dispatchtest::setShowAll(0);
  EXPECT_FALSE(SubtreeCommand().showAll);
  const DWORD two = 2;
  dispatchtest::setConfigValue(L"VirtDirShowAll", REG_DWORD, &two, sizeof two);
  EXPECT_TRUE(SubtreeCommand().showAll);

  // Four bytes of another type, and a value longer than a DWORD.
  const BYTE four[] = {1, 0, 0, 0};
  const WCHAR text[] = {'1', '2', '3', 0};
  struct Case {
    DWORD type;
    const void* data;
    DWORD size;
    const char* failure;
  } cases[] = {{REG_BINARY, four, 4, "Value (VirtDirShowAll) isn't dword"},
               {REG_SZ, text, 8, "Unable to query value (VirtDirShowAll)"}};
  for (const Case& c : cases) {
    dispatchtest::setConfigValue(L"VirtDirShowAll", c.type, c.data, c.size);
    try {
      SubtreeCommand command;
      ADD_FAILURE() << "no failure for type " << c.type;
    } catch (const std::exception& e) {
      EXPECT_EQ(0, std::string(e.what()).rfind(c.failure, 0)) << e.what();
    }
  }

  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\TRV Config\\Config", 0, KEY_SET_VALUE, &key));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, L"VirtDirShowAll"));
  RegCloseKey(key);
  EXPECT_FALSE(SubtreeCommand().showAll);
}

TEST(PermissionsConstructor, ConnectsAndStartsEmpty) {
  PanelStandIn panel;
  std::unique_ptr<Permissions> permissions(panel.newPermissions());
  ASSERT_EQ(1u, panel.calls.size());
  EXPECT_EQ(L"paneladmin", panel.calls[0].login);
  EXPECT_TRUE(permissions->database.database().provider()->isConnected());
  EXPECT_EQ(PermissionsNone, permissions->mode);
  EXPECT_EQ(0, permissions->flags);
  EXPECT_TRUE(permissions->path.empty());
  EXPECT_TRUE(permissions->input.empty());
  EXPECT_TRUE(permissions->accounts.empty());
  EXPECT_TRUE(permissions->target.empty());

  panel.refused = {L"paneladmin", L"", L"root", L"admin"};
  EXPECT_THROW(std::unique_ptr<Permissions>(panel.newPermissions()), vexception);
}
