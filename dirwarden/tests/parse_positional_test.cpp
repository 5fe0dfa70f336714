// The parses of the positional commands: word counts, the mode word of "list", the optional
// prefix and archive type, and the paths cut of their trailing "\" and "\.".
#include "dirwarden/tests/parsefixture.h"

#include "dirwarden/commands/cp2tempnamcommand.h"
#include "dirwarden/commands/fileexistscommand.h"
#include "dirwarden/commands/listcommand.h"
#include "dirwarden/commands/mv2tempnamcommand.h"
#include "dirwarden/commands/realpathcommand.h"
#include "dirwarden/commands/sizecommand.h"
#include "dirwarden/commands/subtreecommand.h"
#include "dirwarden/commands/unpackarchivecommand.h"

using parsetest::failure;
using parsetest::parse;

// A mode word outside the three raises a text, while a wrong number of words makes the parse
// return false.
TEST(ParsePositional, ListModeWordAndPath) {
  struct Case {
    const wchar_t* mode;
    int listMode;
  };
  for (const Case& c : {Case{L"dirs", 0}, Case{L"files", 1}, Case{L"both", 2}}) {
    ListCommand list;
    ASSERT_TRUE(parse(list, {c.mode, L"C:\\dir\\"}));
    EXPECT_EQ(c.listMode, list.listMode);
    // The path is stored as typed, with its last "\".
    EXPECT_EQ(L"C:\\dir\\", list.path);
  }
  // The mode has to match exactly: a capital letter, a shortened word, a trailing space and an
  // empty word are each refused.
  for (const wchar_t* mode : {L"Files", L"dir", L"both ", L""}) {
    ListCommand list;
    const std::wstring word(mode);
    EXPECT_EQ("The mode (" + std::string(word.begin(), word.end()) + ") is invalid", failure([&] {
                parse(list, {mode, L"C:\\dir"});
              }));
  }
  // The count comes first: a bad mode word alone is a usage.
  for (const auto& words : {std::vector<std::wstring>{L"Files"}, {L"dirs", L"a", L"b"}}) {
    ListCommand list;
    EXPECT_FALSE(parse(list, words));
  }
}

// Two words leave the prefix empty and a third one fills it. One word or four make the parse
// return false.
TEST(ParsePositional, TempnamCommandsTakeAnOptionalPrefix) {
  {
    Cp2TempnamCommand cp;
    ASSERT_TRUE(parse(cp, {L"C:\\a.txt", L"C:\\dir\\"}));
    EXPECT_EQ(L"C:\\a.txt", cp.source);
    // The target folder keeps its trailing "\"; these commands do not trim it.
    EXPECT_EQ(L"C:\\dir\\", cp.targetFolder);
    EXPECT_EQ(L"", cp.prefix);
  }
  {
    Mv2TempnamCommand mv;
    ASSERT_TRUE(parse(mv, {L"a", L"b", L"pre"}));
    EXPECT_EQ(L"a", mv.source);
    EXPECT_EQ(L"b", mv.targetFolder);
    EXPECT_EQ(L"pre", mv.prefix);
  }
  for (const auto& words : {std::vector<std::wstring>{L"a"}, {L"a", L"b", L"c", L"d"}}) {
    Cp2TempnamCommand cp;
    Mv2TempnamCommand mv;
    EXPECT_FALSE(parse(cp, words)) << words.size();
    EXPECT_FALSE(parse(mv, words)) << words.size();
  }
}

TEST(ParsePositional, OnePathCommands) {
  dispatchtest::setShowAll(0);
  struct Case {
    const wchar_t* word;
    const wchar_t* trimmed;
  };
  // The trimming repeats until neither ending is left: "C:\dir\.\" loses "\", then "\.", and ends
  // as "C:\dir". The dot of "C:\dir." stays because no "\" stands before it. A drive root gets no
  // exception and becomes "C:", but a lone "\" is kept so that the path does not become empty.
  const Case cases[] = {
      {L"C:\\dir\\.\\", L"C:\\dir"},
      {L"C:\\dir\\\\", L"C:\\dir"},
      {L"C:\\dir\\.\\.", L"C:\\dir"},
      {L"C:\\dir.", L"C:\\dir."},
      {L"C:\\", L"C:"},
      {L"\\", L"\\"},
      {L"dir", L"dir"},
  };
  for (const Case& c : cases) {
    const std::wstring word(c.word);
    SCOPED_TRACE(std::string(word.begin(), word.end()));
    RealpathCommand realpath;
    SizeCommand size;
    SubtreeCommand subtree;
    FileExistsCommand exists;
    ASSERT_TRUE(parse(realpath, {c.word}));
    ASSERT_TRUE(parse(size, {c.word}));
    ASSERT_TRUE(parse(subtree, {c.word}));
    ASSERT_TRUE(parse(exists, {c.word}));
    EXPECT_EQ(c.trimmed, realpath.path);
    EXPECT_EQ(c.trimmed, size.path);
    EXPECT_EQ(c.trimmed, subtree.path);
    // file_exists keeps the word as typed.
    EXPECT_EQ(c.word, exists.path);
  }
  // Exactly one word is accepted; none and two are both refused with false.
  for (const auto& words : {std::vector<std::wstring>{}, {L"a", L"b"}}) {
    RealpathCommand realpath;
    SizeCommand size;
    SubtreeCommand subtree;
    FileExistsCommand exists;
    EXPECT_FALSE(parse(realpath, words));
    EXPECT_FALSE(parse(size, words));
    EXPECT_FALSE(parse(subtree, words));
    EXPECT_FALSE(parse(exists, words));
  }
}

// The number of words decides their meaning: two are archive and target, three put the archive
// type in front. Any other count is refused.
TEST(ParsePositional, UnpackArchiveWithOrWithoutType) {
  {
    UnpackArchiveCommand unpack;
    ASSERT_TRUE(parse(unpack, {L"C:\\a.zip\\", L"C:\\out\\.\\"}));
    EXPECT_EQ(L"", unpack.archiveType);
    EXPECT_EQ(L"C:\\a.zip", unpack.archive);
    EXPECT_EQ(L"C:\\out", unpack.unpackTarget);
    // Parsing leaves the work folder empty.
    EXPECT_EQ(L"", unpack.workFolder);
  }
  {
    UnpackArchiveCommand unpack;
    ASSERT_TRUE(parse(unpack, {L"Zip\\", L"C:\\a.zip", L"C:\\out\\"}));
    // The type is not a path and keeps its "\", while the target beside it is trimmed.
    EXPECT_EQ(L"Zip\\", unpack.archiveType);
    EXPECT_EQ(L"C:\\a.zip", unpack.archive);
    EXPECT_EQ(L"C:\\out", unpack.unpackTarget);
  }
  for (const auto& words : {std::vector<std::wstring>{L"a"}, {L"t", L"a", L"b", L"c"}}) {
    UnpackArchiveCommand unpack;
    EXPECT_FALSE(parse(unpack, words)) << words.size();
  }
}
