// Junctions made by setJunction and met by the copy and move code, moves across volumes (drive D:
// of the test machine) and the rollback of a failed one (Linux only: the Wine of the Windows build
// cannot create junctions, and only winsim's machine has a second drive to hand).
#include "dirwarden/fileops/directorycontent.h"
#include "dirwarden/fileops/directoryhandle.h"
#include "dirwarden/fileops/transfer.h"
#include "dirwarden/tests/treefixture.h"

#include "base/fs/longpath.h"
#include "base/runtime/runtimeerrors.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using treefixture::kFolder;
using treefixture::kJunction;
using treefixture::narrow;
using treefixture::readTree;
using treefixture::Tree;

// Exercises the copy, move and link code on real trees that contain junctions or span two volumes.
// Each test builds its folders with makeTree, makes junctions through link where it needs them,
// runs one or two operations, and compares the result with readTree, targetOf or the raw reparse
// bytes. The fixture adds a folder on D: to the one that TreeTest provides, so that at names a
// path on the first volume and onOther one on the second. Failure tests also check what is left on
// disk afterwards.
class JunctionCopyMove : public treefixture::TreeTest {
protected:
  void SetUp() override {
    TreeTest::SetUp();
    // The D: drive is a directory under WINSIM_ROOT and must exist before CreateDirectoryW can use
    // it. The result is ignored because an earlier test may already have made it.
    mkdir((std::string(std::getenv("WINSIM_ROOT")) + "/drives/d").c_str(), 0777);
    other = L"D:\\copymove-" + std::to_wstring(GetCurrentProcessId());
    // The name holds only the process id, so a folder left under the same id would make the
    // creation below fail.
    treefixture::removeTree(other);
    ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr)) << GetLastError();
  }
  void TearDown() override {
    treefixture::removeTree(other);
    TreeTest::TearDown();
  }

  // path becomes a junction to target.
  static void link(const std::wstring& path, const std::wstring& target) {
    // The folder is created when missing, so tests can link a path that their tree does not list.
    // Write access to the attributes is what Windows asks of a handle that sets a reparse point.
    HandleHolder folder;
    openDirectory(folder, std::wstring(), path, SYNCHRONIZE | FILE_EXECUTE | FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, kOpenOrCreateDirectory, false, true, 15);
    setJunction(folder, std::wstring(), target, 15);
  }

  // The answer carries the "\\?\" prefix, which is why the expected values put it before the plain
  // path.
  static std::wstring targetOf(const std::wstring& path) {
    HandleHolder folder;
    openDirectory(folder, std::wstring(), path, SYNCHRONIZE | FILE_EXECUTE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  kOpenDirectory, false, true, 15);
    return reparseTarget(folder);
  }

  std::wstring onOther(const std::wstring& name) const { return other + L"\\" + name; }

  std::wstring other;
};

// Opening with FILE_FLAG_OPEN_REPARSE_POINT reaches the junction itself instead of its target, and
// a folder can only be opened with FILE_FLAG_BACKUP_SEMANTICS. The buffer is cut to the bytes
// received, so a comparison checks the length as well.
std::vector<unsigned char> reparseBytes(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  std::vector<unsigned char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  EXPECT_TRUE(DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                              &got, nullptr))
      << GetLastError();
  CloseHandle(h);
  data.resize(got);
  return data;
}

TEST_F(JunctionCopyMove, SetJunctionWritesTheMountPointLayoutAndCreatesAMissingTarget) {
  ASSERT_TRUE(CreateDirectoryW(at(L"link").c_str(), nullptr));
  link(at(L"link"), at(L"target"));
  EXPECT_TRUE(treefixture::exists(at(L"target")));

  const std::wstring native = L"\\??\\" + at(L"target");
  const std::size_t n = native.size();
  // 16 bytes of header, 2n of name and two 2-byte terminators make 2n + 20. Fields that are not
  // set below, such as the name's offset and the length of the empty print name, stay zero.
  std::vector<unsigned char> expected(2 * n + 20, 0);
  auto put16 = [&](std::size_t offset, std::size_t value) {
    expected[offset] = static_cast<unsigned char>(value);
    expected[offset + 1] = static_cast<unsigned char>(value >> 8);
  };
  // The two halves of the mount point tag 0xA0000003, low half first. The data length at 4 leaves
  // out the first 8 bytes, and the print name at 12 starts after the name's terminator: for n = 10
  // the buffer has 40 bytes, the data length is 32, the name takes 20 and the print name starts at
  // 22.
  put16(0, 0x0003);
  put16(2, 0xA000);
  put16(4, 2 * n + 12);
  put16(10, 2 * n);
  put16(12, 2 * n + 2);
  for (std::size_t i = 0; i < n; ++i) put16(16 + 2 * i, native[i]);
  EXPECT_EQ(expected, reparseBytes(at(L"link")));
  EXPECT_EQ(L"\\\\?\\" + at(L"target"), targetOf(at(L"link")));
}

TEST_F(JunctionCopyMove, SetJunctionRefusesAFolderWithContentAndALinkToItself) {
  treefixture::makeTree(at(L"full"), {{L"f.txt", "f"}});
  try {
    link(at(L"full"), at(L"target"));
    ADD_FAILURE() << "a folder with content became a junction";
  } catch (const RunTime::DirectoryNotEmptyException& e) {
    // 145 is ERROR_DIR_NOT_EMPTY. Only the beginning is compared, since the text after the code
    // comes from the system.
    const std::string text = "Unable to create reparse point (" + narrow(at(L"target")) + "): (145) ";
    EXPECT_EQ(text, std::string(e.what()).substr(0, text.size()));
  }
  EXPECT_EQ((Tree{{L"f.txt", "f"}}), readTree(at(L"full")));

  ASSERT_TRUE(CreateDirectoryW(at(L"self").c_str(), nullptr));
  try {
    link(at(L"self"), at(L"self"));
    ADD_FAILURE() << "a folder became a junction to itself";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ("Recursive reparse point (" + narrow(at(L"self")) + ")", std::string(e.what()));
  }
}

TEST_F(JunctionCopyMove, CopyHoldsAJunctionToTheSameTargetNotItsContent) {
  treefixture::makeTree(at(L"target"), {{L"inside.txt", "i"}});
  treefixture::makeTree(at(L"src"), {{L"f.txt", "f"}, {L"sub", kFolder}});
  link(at(L"src\\sub\\link"), at(L"target"));
  // An existing plain folder of the junction's name in the destination gives way to the junction.
  treefixture::makeTree(at(L"dst"), {{L"sub", kFolder}, {L"sub\\link", kFolder}});

  DirectoryContent(at(L"src")).copyTo(at(L"dst"), 0, true);
  // The exact comparison fails if link came over as a plain folder; the next check fails if the
  // new junction led anywhere but to the original target.
  EXPECT_EQ((Tree{{L"f.txt", "f"}, {L"sub", kFolder}, {L"sub\\link", kJunction}}), readTree(at(L"dst")));
  EXPECT_EQ(L"\\\\?\\" + at(L"target"), targetOf(at(L"dst\\sub\\link")));
  EXPECT_EQ((Tree{{L"inside.txt", "i"}}), readTree(at(L"target")));
}

TEST_F(JunctionCopyMove, CopyOfAJunctionThatWouldPointAtItselfFails) {
  treefixture::makeTree(at(L"src"), {});
  treefixture::makeTree(at(L"dst"), {});
  // The source's junction names the very folder its copy is to become.
  link(at(L"src\\loop"), at(L"dst\\loop"));
  // As a missing target, dst\loop was created by link as a plain folder. Copying src\loop would
  // now turn that folder into a junction to itself.
  try {
    DirectoryContent(at(L"src")).copyTo(at(L"dst"), 0, true);
    ADD_FAILURE() << "copied";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ("Recursive reparse point (" + narrow(at(L"dst\\loop")) + ")", std::string(e.what()));
  }
}

TEST_F(JunctionCopyMove, MoveToAnotherVolumeGoesEntryByEntryAndLeavesJunctionTargetsAlone) {
  treefixture::makeTree(at(L"target"), {{L"inside.txt", "i"}});
  const Tree tree = {
      {L"a.txt", "a"}, {L"sub", kFolder}, {L"sub\\b.txt", "b"}, {L"sub\\deep", kFolder}, {L"sub\\deep\\c.txt", "c"}};
  treefixture::makeTree(at(L"src"), tree);
  link(at(L"src\\sub\\link"), at(L"target"));

  DirectoryContent(at(L"src")).moveTo(onOther(L"moved"));
  Tree expected = tree;
  expected[L"sub\\link"] = kFolder; // an empty folder in the junction's place
  EXPECT_EQ(expected, readTree(onOther(L"moved")));
  // The source goes completely, its junction included, while the file behind the junction must
  // survive: removal may take the link but not follow it.
  EXPECT_FALSE(treefixture::exists(at(L"src")));
  EXPECT_EQ((Tree{{L"inside.txt", "i"}}), readTree(at(L"target")));
}

TEST_F(JunctionCopyMove, FailedMoveToANewPathGivesTheSourceEverythingBackAndRemovesTheDestination) {
  treefixture::makeTree(at(L"target"), {{L"inside.txt", "i"}});
  Tree tree = {{L"a.txt", "a"}, {L"b.txt", "b"}};
  for (const std::wstring folder : {L"one", L"two", L"three"}) {
    tree[folder] = kFolder;
    tree[folder + L"\\x.txt"] = "x";
    tree[folder + L"\\deeper"] = kFolder;
    tree[folder + L"\\deeper\\y.txt"] = "y";
  }
  treefixture::makeTree(at(L"src"), tree);
  link(at(L"src\\one\\link"), at(L"target"));
  // The locked file lies deep in the folder moved last, so that whole folders have moved when it is
  // reached, in whatever order the file system lists them.
  std::wstring last;
  // The listing also returns "." and "..", which are skipped. If it gives one, three, two, then
  // last is "two" and the locked file becomes two\deeper\locked.txt.
  for (const DirEntry& e : DirectoryContent(at(L"src")).folders) {
    if (e.name != L"." && e.name != L"..") last = e.name;
  }
  const std::wstring lockedName = last + L"\\deeper\\locked.txt";
  // Added to the expected tree only now, because the folder that holds it is known only after the
  // rest exists on disk.
  tree[lockedName] = "L";
  ASSERT_TRUE(treefixture::writeFile(at(L"src\\" + lockedName), "L"));
  // Sharing only reads denies others the delete access that a move needs, so the move fails with
  // ERROR_SHARING_VIOLATION, code 32.
  HANDLE held =
      CreateFileW(at(L"src\\" + lockedName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held) << GetLastError();

  try {
    DirectoryContent(at(L"src")).moveTo(onOther(L"moved"));
    ADD_FAILURE() << "moved a locked file";
  } catch (const RunTime::SharingViolationException& e) {
    const std::string text = "Unable to move (" + narrow(at(L"src\\" + lockedName)) + ") to (" +
                             narrow(onOther(L"moved\\" + lockedName)) + "): (32) ";
    EXPECT_EQ(text, std::string(e.what()).substr(0, text.size()));
  }
  CloseHandle(held);

  Tree expected = tree;
  // The move puts an empty folder in a junction's place, so a rollback that only moved entries
  // back would leave kFolder here. The junction has to be made again, with its old target.
  expected[L"one\\link"] = kJunction;
  EXPECT_EQ(expected, readTree(at(L"src")));
  EXPECT_EQ(L"\\\\?\\" + at(L"target"), targetOf(at(L"src\\one\\link")));
  // The destination did not exist before the move, so the rollback has to take it away as well.
  EXPECT_FALSE(treefixture::exists(onOther(L"moved")));
  EXPECT_EQ((Tree{{L"inside.txt", "i"}}), readTree(at(L"target")));
}

TEST_F(JunctionCopyMove, FailedMoveIntoAnExistingFolderKeepsWhatMovedAndTheRest) {
  treefixture::makeTree(onOther(L"dst"), {{L"old.txt", "o"}});
  treefixture::makeTree(at(L"src"), {{L"a.txt", "a"}, {L"locked.txt", "L"}});
  HANDLE held =
      CreateFileW(at(L"src\\locked.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // Without the lock the move would succeed and the test would prove nothing, so it stops here.
  ASSERT_NE(INVALID_HANDLE_VALUE, held) << GetLastError();
  EXPECT_THROW(DirectoryContent(at(L"src")).moveTo(onOther(L"dst")), RunTime::SharingViolationException);
  CloseHandle(held);
  // Nothing is lost: each file is on one side or the other, the folder that existed stays.
  Tree both = readTree(at(L"src"));
  // A false second means that the name was already in the map, so a file present on both sides
  // fails the test. Whether a.txt moved before the lock was met depends on the listing order, and
  // the union is the same either way.
  for (const auto& [name, content] : readTree(onOther(L"dst"))) EXPECT_TRUE(both.emplace(name, content).second);
  EXPECT_EQ((Tree{{L"a.txt", "a"}, {L"locked.txt", "L"}, {L"old.txt", "o"}}), both);
}

TEST_F(JunctionCopyMove, LinkOfAFolderMakesTheDestinationAJunctionAndAFileLinkStaysOnItsVolume) {
  treefixture::makeTree(at(L"src"), {{L"f.txt", "f"}});
  createHardLink(at(L"src"), at(L"alias"), 15);
  EXPECT_EQ(L"\\\\?\\" + at(L"src"), targetOf(at(L"alias")));
  EXPECT_EQ((Tree{{L"f.txt", "f"}}), readTree(at(L"src")));
  // Reading through the alias reaches the source's own file, so the junction works as well as
  // naming the right target.
  EXPECT_EQ("f", treefixture::readFile(at(L"alias\\f.txt")));

  // A destination with content cannot become the link, and stays as it was.
  treefixture::makeTree(at(L"busy"), {{L"g.txt", "g"}});
  EXPECT_THROW(createHardLink(at(L"src"), at(L"busy"), 15), RunTime::DirectoryNotEmptyException);
  EXPECT_EQ((Tree{{L"g.txt", "g"}}), readTree(at(L"busy")));

  try {
    createHardLink(at(L"src\\f.txt"), onOther(L"f.txt"), 15);
    ADD_FAILURE() << "linked across volumes";
  } catch (const RunTime::NotSameDeviceException& e) {
    // 17 is ERROR_NOT_SAME_DEVICE: a hard link is a second name within one volume, so it cannot
    // reach from the first volume to D:.
    const std::string text = "Unable to create hard link from (" + narrow(at(L"src\\f.txt")) + ") to (" +
                             narrow(onOther(L"f.txt")) + "): (17) ";
    EXPECT_EQ(text, std::string(e.what()).substr(0, text.size()));
  }
  EXPECT_FALSE(treefixture::exists(onOther(L"f.txt")));
}

} // namespace
