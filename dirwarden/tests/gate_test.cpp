// The allowed-path gate over a small tree: roots, exclusions, new paths, reserved names, spellings,
// the destination-under-source test and the long forms it compares; DirectoryContent's listings.
#include "dirwarden/fileops/allowedpaths.h"
#include "dirwarden/fileops/directorycontent.h"
#include "dirwarden/tests/filehelpers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/fs/longpath.h"
#include "base/runtime/runtimeerrors.h"

namespace {

// GetTempPathW answers the length without the terminator, so the string takes exactly that many
// characters. The path ends in a backslash, which SetUp trims before it appends its own folder
// name.
std::wstring tempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  return std::wstring(buffer, length);
}

// A folder that is already there counts as made. ASSERT_TRUE leaves only this helper, which is why
// it returns void; the caller goes on with the failure recorded.
void makeFolder(const std::wstring& path) {
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) << GetLastError();
}

// CREATE_ALWAYS cuts an existing file to zero bytes, so a file made here has size 0. The size
// check on index.html relies on that. No sharing is granted, so the handle is closed before
// anything else opens the file.
void makeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << GetLastError();
  CloseHandle(file);
}

using filehelpers::removeTree;

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
  return text;
}

// <tree>\product (root, with admin\bin excluded), <tree>\hosting-area (root, with a domain folder),
// <tree>\hosting-areax (a sibling outside every root), <tree>\dumps (a configured root that is
// missing).
class Gate : public ::testing::Test {
protected:
  // The process id keeps the trees of test processes running side by side apart. Removing the tree
  // first clears what an aborted run with the same id left behind.
  void SetUp() override {
    tree = trimTrailingBackslashes(tempFolder()) + L"\\gate-" + std::to_wstring(GetCurrentProcessId());
    removeTree(tree);
    // Parents stand before their children because CreateDirectoryW makes only the last component.
    // The empty string makes the tree folder itself.
    for (const wchar_t* folder : {L"", L"\\product", L"\\product\\admin", L"\\product\\admin\\bin", L"\\hosting-area",
                                  L"\\hosting-area\\example.test", L"\\hosting-areax"}) {
      makeFolder(tree + folder);
    }
    makeFile(tree + L"\\product\\admin\\bin\\tool.exe");
    makeFile(tree + L"\\product\\admin\\panel.ini");
    makeFile(tree + L"\\hosting-area\\example.test\\index.html");
    // The long forms the check reports, whatever the temporary folder's spelling.
    tree = trimTrailingBackslashes(stripLongPathPrefix(longPathForCheck(L"", tree)));
    // One root ends in a backslash and the others do not, so both spellings of a root are covered
    // by every test that calls verdict.
    allowed = {tree + L"\\product", tree + L"\\hosting-area\\", tree + L"\\dumps"};
    excluded = {tree + L"\\product\\admin\\bin"};
  }
  // GoogleTest runs this after a fatal failure in the test body too, so the next test starts
  // without these folders.
  void TearDown() override { removeTree(tree); }

  // "" when allowed, else the exception's text prefixed by its kind.
  std::string verdict(const std::wstring& path) {
    // Only the two refusal kinds become text. Another exception escapes and fails the test instead
    // of passing for a refusal.
    try {
      checkPathAllowed(allowed, excluded, L"", path);
      return "";
    } catch (const RunTime::NotAllowedException& e) {
      return std::string("not allowed: ") + e.what();
    } catch (const RunTime::InvalidPathException& e) {
      return std::string("invalid: ") + e.what();
    }
  }
  // Each wide character is cut to a single char, so only ASCII text comes through unchanged. It
  // serves messages and expected texts, not file access.
  std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

  // After SetUp this is the long form without the long-path prefix and without a trailing
  // backslash. The expected messages are built from it, so they match what the gate reports.
  std::wstring tree;
  std::vector<std::wstring> allowed;
  // An exclusion wins over a root: admin\bin lies under the allowed product folder and is still
  // refused.
  std::vector<std::wstring> excluded;
};

TEST_F(Gate, RootsExclusionsAndNewPaths) {
  // Three cases share this text because the walk up ends at the tree each time. For dumps\x,
  // neither x nor dumps exists, so the tree is judged, and it lies under no root.
  const std::string refusedTree = "not allowed: " + narrow(tree) + ": Path is not allowed";
  struct Case {
    std::wstring path;
    std::string expected;
  } cases[] = {
      {tree + L"\\hosting-area\\example.test\\index.html", ""},
      {tree + L"\\hosting-area", ""},
      {tree + L"\\hosting-area\\", ""},
      {tree + L"\\product", ""},
      {tree + L"\\product\\admin\\panel.ini", ""},
      // Only a whole component continues a root.
      {tree + L"\\hosting-areax", "not allowed: " + narrow(tree) + "\\hosting-areax: Path is not allowed"},
      {tree + L"\\product\\admin\\bin", "not allowed: " + narrow(tree) + "\\product\\admin\\bin: Path is not allowed"},
      {tree + L"\\product\\admin\\bin\\tool.exe",
       "not allowed: " + narrow(tree) + "\\product\\admin\\bin\\tool.exe: Path is not allowed"},
      // A new path is judged by its nearest existing ancestor, and reported with it.
      {tree + L"\\hosting-area\\example.test\\new\\deeper", ""},
      {tree + L"\\product\\admin\\bin\\new\\x",
       "not allowed: " + narrow(tree) + "\\product\\admin\\bin: Path is not allowed"},
      // A missing root stands for itself: it does not admit its existing parent or a sibling.
      {tree, refusedTree},
      {tree + L"\\elsewhere", refusedTree},
      {tree + L"\\dumps\\x", refusedTree},
      // ".." cannot climb out of a root.
      {tree + L"\\hosting-area\\..\\hosting-areax\\f",
       "not allowed: " + narrow(tree) + "\\hosting-areax: Path is not allowed"},
  };
  // The whole message is compared, which also pins down the path reported. For
  // hosting-area\..\hosting-areax\f the ".." is folded first, then the missing f is dropped,
  // leaving hosting-areax.
  for (const Case& c : cases) EXPECT_EQ(c.expected, verdict(c.path)) << narrow(c.path);
}

TEST_F(Gate, CaseForwardSlashesAndShortNamesPassLikeTheLongForm) {
  std::wstring slashed = tree + L"\\hosting-area\\example.test\\index.html";
  std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
  EXPECT_EQ("", verdict(slashed));
  EXPECT_EQ("", verdict(upper(tree + L"\\hosting-area\\example.test")));
  // Spelling cannot smuggle a path into admin\bin's neighbours either.
  // Components GetLongPathNameW need not look up keep the case they were given.
  const std::string refused = verdict(upper(tree + L"/product/ADMIN/bin/"));
  // Both sides are upper-cased, so only letter case is left open. The reported path must still
  // have backslashes for the slashes given and no trailing separator.
  EXPECT_EQ(narrow(upper(L"not allowed: " + tree + L"\\product\\admin\\bin: Path is not allowed")),
            narrow(upper(std::wstring(refused.begin(), refused.end()))));

  const std::wstring longName = tree + L"\\hosting-area\\example.test";
  wchar_t shortName[MAX_PATH + 1];
  const DWORD length = GetShortPathNameW(longName.c_str(), shortName, MAX_PATH + 1);
  ASSERT_NE(0u, length) << GetLastError();
  // A volume without 8.3 names hands back the long name, which leaves no second spelling to test.
  // The skip ends the test here; the checks above have already counted.
  if (std::wstring(shortName, length) == longName) GTEST_SKIP() << "no 8.3 names on this volume";
  EXPECT_EQ("", verdict(std::wstring(shortName, length) + L"\\index.html"));
  const std::wstring shortAdmin(shortName, length);
  // The short form must expand back to exactly the long name, since roots and exclusions are
  // compared in long form.
  EXPECT_EQ(longName, stripLongPathPrefix(longPathForCheck(L"", shortAdmin)));
}

TEST_F(Gate, ReservedDeviceNames) {
  const std::wstring domain = tree + L"\\hosting-area\\example.test\\";
  // A device name is refused in either case, with one or more extensions, and as an inner
  // component: nul\x fails because of nul, not x.
  for (const wchar_t* name : {L"con.txt", L"COM1", L"lpt9.log", L"Clock$", L"nul\\x", L"aux.tar.gz"}) {
    // This message quotes the full path as given, while a refusal by root quotes the nearest
    // existing ancestor.
    EXPECT_EQ("invalid: " + narrow(domain + name) +
                  ": contains reserved device names that cannot be used as the name of a file.",
              verdict(domain + name))
        << narrow(name);
  }
  // Near misses that must pass: com10 has a digit too many, lpt0 is outside the numbered ports,
  // and .con has nothing before its first dot. None of the files exists, so example.test is judged
  // in their place.
  for (const wchar_t* name : {L"com10", L".con", L"console", L"lpt0", L"conx.txt"}) {
    EXPECT_EQ("", verdict(domain + name)) << narrow(name);
  }
}

TEST_F(Gate, EmptyPathOrEmptyRootFails) {
  EXPECT_ANY_THROW(checkPathAllowed(allowed, excluded, L"", L""));
  const std::vector<std::wstring> emptyRoot = {L""};
  // An empty root raises even when the path is an existing folder; it is neither skipped nor taken
  // as a match for everything.
  EXPECT_ANY_THROW(checkPathAllowed(emptyRoot, excluded, L"", tree + L"\\hosting-area"));
}

TEST_F(Gate, DestinationUnderSourceComparesResolvedLongForms) {
  const std::wstring source = tree + L"\\hosting-area\\example.test";
  // A path is not under itself, so equal paths pass. So do a sibling that merely begins with the
  // same letters and a destination that is the parent of the source.
  EXPECT_NO_THROW(checkDestinationNotUnderSource(source, source));
  EXPECT_NO_THROW(checkDestinationNotUnderSource(source, tree + L"\\hosting-area\\example.testx"));
  EXPECT_NO_THROW(checkDestinationNotUnderSource(source + L"\\index.html", source));

  // The current folder belongs to the whole process, so it is saved before the relative
  // destinations below are resolved against hosting-area.
  wchar_t previous[MAX_PATH + 1];
  ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH + 1, previous));
  ASSERT_TRUE(SetCurrentDirectoryW((tree + L"\\hosting-area").c_str()));
  // Each entry resolves to something below example.test. The third folds other\.. away although
  // "other" does not exist; the last two start from the current folder, and one also differs in
  // case and slash.
  const std::wstring underSource[] = {
      source + L"\\copy",    source + L"\\new\\deeper", tree + L"\\hosting-area\\other\\..\\example.test\\copy",
      L"example.test\\copy", L".\\EXAMPLE.TEST/copy",
  };
  for (const std::wstring& destination : underSource) {
    try {
      checkDestinationNotUnderSource(source, destination);
      ADD_FAILURE() << "passed: " << narrow(destination);
    } catch (const RunTime::InvalidPathException& e) {
      const std::string text = e.what();
      // Position 0 means the message begins with this text; what follows the number is left open.
      // Both paths appear as the caller wrote them, not in resolved form.
      EXPECT_EQ(0u, text.find("Unable to copy from " + narrow(source) + " to " + narrow(destination) +
                              ". The destination is sub path of the source path.: (161) "))
          << text;
    }
  }
  // The source written relatively, the destination absolutely.
  EXPECT_THROW(checkDestinationNotUnderSource(L"example.test", source + L"\\copy"), RunTime::InvalidPathException);
  // Windows does not remove a folder that is a process's current one, so this comes before
  // TearDown deletes the tree. A failed expectation above still reaches it.
  SetCurrentDirectoryW(previous);
}

TEST_F(Gate, LongFormsAndVolumeRoots) {
  // The drive letter and its colon; the test needs a temporary folder on a lettered drive.
  const std::wstring drive = tree.substr(0, 2);
  EXPECT_EQ(L"\\\\?\\" + upper(drive) + L"\\", upper(longPathForCheck(L"", drive + L"\\")));
  EXPECT_EQ(tree + L"\\hosting-area", stripLongPathPrefix(longPathForCheck(L"", tree + L"\\hosting-area\\\\")));
  EXPECT_EQ(tree + L"\\hosting-area", stripLongPathPrefix(longPathForCheck(L"", tree + L"\\hosting-area\\.")));
  // The missing a\b is dropped here, while fullLongPathForCheck below keeps it behind the long
  // form of the existing part.
  EXPECT_EQ(tree + L"\\hosting-area\\example.test",
            stripLongPathPrefix(longPathForCheck(L"", tree + L"\\hosting-area\\example.test\\a\\b")));
  EXPECT_EQ(upper(tree + L"\\hosting-area\\example.test\\a\\b"),
            upper(stripLongPathPrefix(fullLongPathForCheck(L"", tree + L"\\hosting-area\\EXAMPLE.TEST\\a\\b"))));

  for (const std::wstring& root : {drive, drive + L"\\", L"\\\\?\\" + drive + L"\\", upper(drive) + L"/"}) {
    EXPECT_TRUE(isVolumeRootPath(L"", root)) << narrow(root);
  }
  for (const std::wstring& notRoot : {tree, tree + L"\\hosting-area\\", drive + L"\\x"}) {
    EXPECT_FALSE(isVolumeRootPath(L"", notRoot)) << narrow(notRoot);
  }
  EXPECT_NO_THROW(listAncestors(L"", tree + L"\\hosting-area\\example.test\\missing\\x"));
}

TEST(GateMetadata, NoPathIsGovernedByMetadataYet) {
  EXPECT_FALSE(isMetadataPresent(L"C:\\"));
}

std::vector<std::wstring> names(const std::vector<DirEntry>& entries) {
  std::vector<std::wstring> out;
  for (const DirEntry& e : entries) out.push_back(e.name);
  return out;
}

// The order of a directory listing is up to the file system, so sets of names are compared sorted.
// The copy leaves the caller's order alone.
std::vector<std::wstring> sorted(std::vector<std::wstring> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(Gate, DirectoryContentSplitsFoldersAndFiles) {
  const std::wstring folder = tree + L"\\hosting-area\\example.test";
  makeFolder(folder + L"\\sub");
  makeFile(folder + L"\\data.bin");
  HANDLE file = CreateFileW((folder + L"\\data.bin").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "12345", 5, &written, nullptr));
  // Closed before the listing, because the size held in a directory entry can lag behind while the
  // writing handle is open.
  CloseHandle(file);

  const DirectoryContent content(folder);
  EXPECT_EQ(resolvePath(L"", folder), content.path);
  EXPECT_EQ((std::vector<std::wstring>{L".", L"..", L"sub"}), sorted(names(content.folders)));
  EXPECT_EQ((std::vector<std::wstring>{L"data.bin", L"index.html"}), sorted(names(content.files)));
  for (const DirEntry& f : content.folders) EXPECT_NE(0u, f.attributes & FILE_ATTRIBUTE_DIRECTORY);
  for (const DirEntry& f : content.files) {
    EXPECT_EQ(0u, f.attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(f.reparsePoint);
    EXPECT_EQ(f.name == L"data.bin" ? 5u : 0u, f.size) << narrow(f.name);
    EXPECT_GT(f.lastWriteTime, 1000000000LL);
  }

  // The base-and-child form resolves the child against the base.
  const DirectoryContent child(tree + L"\\hosting-area", L"example.test\\sub");
  // An empty folder still lists its two dot entries, unlike a file or a missing path, for which
  // both lists are empty.
  EXPECT_EQ((std::vector<std::wstring>{L".", L".."}), sorted(names(child.folders)));
  EXPECT_TRUE(child.files.empty());
}

TEST_F(Gate, DirectoryContentOfAFileOrAMissingPathIsEmpty) {
  for (const std::wstring& path :
       {tree + L"\\product\\admin\\panel.ini", tree + L"\\missing", tree + L"\\missing\\x"}) {
    const DirectoryContent content(path);
    EXPECT_TRUE(content.folders.empty()) << narrow(path);
    EXPECT_TRUE(content.files.empty()) << narrow(path);
  }
}

TEST_F(Gate, DirectoryContentOfAVolumeRootHasNoDotEntries) {
  // Three characters give the drive with its backslash, the volume root. Its folder list cannot be
  // empty, because the test tree itself lies on that volume.
  const DirectoryContent content(tree.substr(0, 3));
  const std::vector<std::wstring> folders = names(content.folders);
  EXPECT_FALSE(folders.empty());
  EXPECT_EQ(folders.end(), std::find(folders.begin(), folders.end(), L"."));
  EXPECT_EQ(folders.end(), std::find(folders.begin(), folders.end(), L".."));
}

TEST_F(Gate, ListDirectoryAppendsByKind) {
  const std::wstring folder = tree + L"\\product\\admin";
  // One entry is there beforehand to show that listDirectory appends and does not clear the list.
  std::vector<DirEntry> list(1);
  list[0].name = L"earlier";
  // The last argument picks the kind: 0 adds folders, 1 adds files, 2 adds both. Values outside
  // that, such as 5 and -1 below, add nothing and raise nothing.
  listDirectory(folder, list, 2);
  const std::vector<std::wstring> all = names(list);
  ASSERT_EQ(5u, all.size());
  EXPECT_EQ(L"earlier", all[0]);
  // Every folder comes before the first file.
  EXPECT_EQ((std::vector<std::wstring>{L".", L"..", L"bin"}), sorted({all[1], all[2], all[3]}));
  EXPECT_EQ(L"panel.ini", all[4]);

  std::vector<DirEntry> folders, files, none;
  listDirectory(folder, folders, 0);
  listDirectory(tree + L"\\product", L"admin", files, 1);
  listDirectory(folder, none, 5);
  listDirectory(folder, none, -1);
  EXPECT_EQ(3u, folders.size());
  EXPECT_EQ((std::vector<std::wstring>{L"panel.ini"}), names(files));
  EXPECT_TRUE(none.empty());
}

} // namespace
