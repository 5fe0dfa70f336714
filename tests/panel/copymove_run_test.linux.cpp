// dirwarden on the panel machine: cp, mv, --ex-copy and --ex-rename with their exit codes, messages
// and resulting trees, on drive C: and across to drive D: (an allowed root there through TMP), with
// junctions inside the trees and a file held open by another process.
#include <gtest/gtest.h>

#include "tests/panel/panelrun.h"

#include <windows.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using paneltest::kMachine;
// Its value is the Windows path of the file to hold; FileHolder sets it for its child, and its
// presence is what tells the child from the parent.
constexpr const char* kHoldVariable = "DW_HOLD_FILE";

// The test's folders: its domain folder on C: and a folder on D:, each also seen from the host.
std::string domain() {
  return paneltest::domainFolder();
}
std::string hostDomain() {
  return paneltest::hostFolder();
}
std::string other() {
  return "D:\\copymove-" + paneltest::testFolderName();
}
std::string hostOther() {
  return kMachine + "/drives/d/copymove-" + paneltest::testFolderName();
}

// The D: folder is an allowed root for the run as its temporary folder.
dwtest::ProgramRun dirwarden(const std::vector<std::string>& words) {
  return paneltest::dirwarden(words, {{"TMP", other()}});
}

void winsim(const std::vector<std::string>& words) {
  const dwtest::ProgramRun run = paneltest::winsim(words);
  ASSERT_EQ(0, run.exitCode) << run.out;
}

// The text the system gives a Win32 code, as the run's messages carry it.
std::string systemText(DWORD code) {
  wchar_t buffer[512] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      buffer, 512, nullptr);
  // Each UTF-16 unit is cut to one byte, which keeps ASCII text whole. The system ends its
  // messages with a line break, and this is trimmed because the program's messages carry the text
  // without one, sometimes with more behind it.
  std::string text;
  for (DWORD i = 0; i < length; ++i) text.push_back(static_cast<char>(buffer[i]));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A host tree as relative path -> content, "/" for a folder, "-> target" for a junction (a host
// symbolic link to its target's host path).
using Tree = std::map<std::string, std::string>;

Tree hostTree(const std::string& root) {
  Tree tree;
  // A missing root gives an empty tree, the same as an empty folder, so tests that need the root
  // gone check that with exists. symlink_status does not follow a link, so a root that is a
  // dangling link counts as present.
  if (!fs::exists(fs::symlink_status(root))) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(root).string();
    // Links are tested first, because is_directory follows them and would show a junction to a
    // folder as "/".
    if (it->is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      tree[name] = "/";
    } else {
      std::ifstream in(it->path());
      std::stringstream content;
      content << in.rdbuf();
      tree[name] = content.str();
    }
  }
  return tree;
}

// Adds to what is there: files with the same name are overwritten, others stay. The "-> target"
// form of hostTree is not understood here and would become a file with that text, so junctions are
// made with the winsim tool and added to the expected tree afterwards.
void makeHostTree(const std::string& root, const Tree& tree) {
  fs::create_directories(root);
  for (const auto& [name, content] : tree) {
    if (content == "/") {
      fs::create_directories(root + "/" + name);
    } else {
      fs::create_directories(fs::path(root + "/" + name).parent_path());
      std::ofstream(root + "/" + name) << content;
    }
  }
}

// Another process on the machine holds a file open for reading, sharing neither write nor delete,
// until the holder ends. It is this test executable again, told by the environment to hold.
class FileHolder {
public:
  // Comes back once the child has reported the open file, has ended, or has been silent for 20
  // seconds. A failure is not thrown; holding() stays false, so a test must assert it before
  // relying on the lock.
  explicit FileHolder(const std::string& windowsPath) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = "--gtest_filter=" + std::string(test->test_suite_name()) + "." + test->name();
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      // The inherited value is dropped, not just followed by a second one, since a lookup may find
      // the first. The child must be on the machine that has the test's files, or its lock would
      // not stand in the way.
      if (std::strncmp(*e, "WINSIM_ROOT=", 12) != 0) environment.emplace_back(*e);
    }
    environment.push_back("WINSIM_ROOT=" + kMachine);
    environment.push_back(std::string(kHoldVariable) + "=" + windowsPath);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::vector<char*> argv{self.data(), const_cast<char*>(filter.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = posix_spawn(&m_pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Without this the parent would hold a write end itself, and a child that ended early would
    // show up only by the poll's time-out instead of by an end of file.
    close(out[1]);
    if (rc != 0) {
      m_pid = -1;
      close(out[0]);
      return;
    }
    // The child says when it holds the file; its test framework talks before that.
    std::string seen;
    // The text is gathered because a read may stop inside the marker, such as after "HOLD". The 20
    // seconds start anew with each piece of output.
    char buffer[256];
    for (;;) {
      pollfd fd{out[0], POLLIN, 0};
      if (poll(&fd, 1, 20000) <= 0) break;
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(n));
      if (seen.find("HOLDING\n") != std::string::npos) {
        m_holding = true;
        break;
      }
    }
    close(out[0]);
  }
  ~FileHolder() {
    // Without a child m_pid is -1, and kill(-1, SIGKILL) would hit every process this user may
    // signal.
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  bool holding() const { return m_holding; }

  // The child's side: returns only when the child is killed.
  static void holdAndWait(const char* windowsPath) {
    std::wstring path;
    for (const char* p = windowsPath; *p; ++p) path.push_back(static_cast<wchar_t>(*p));
    // Moving or deleting a file needs delete access, which this share mode denies, so a move meets
    // error 32. The handle is never closed; it lasts as long as the process.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // When the open fails, the ASSERT returns before the marker is written; the child ends and the
    // parent sees the pipe close with holding() still false.
    ASSERT_NE(INVALID_HANDLE_VALUE, handle) << GetLastError();
    std::fputs("HOLDING\n", stdout);
    // Standard output to a pipe is fully buffered, and pause never gives the buffer a chance to
    // drain: without the flush the parent would wait in vain.
    std::fflush(stdout);
    for (;;) pause();
  }

private:
  pid_t m_pid = -1;
  bool m_holding = false;
};

// Each test holds its own folders on both drives (the tests of this file run side by side).
class CopyMoveRun : public ::testing::Test {
protected:
  void SetUp() override {
    // The child runs the same test with the same folder names, so going on here would delete the
    // folders the parent has just filled, the file to hold included.
    if (std::getenv(kHoldVariable) != nullptr) return;
    fs::remove_all(hostDomain());
    fs::remove_all(hostOther());
    fs::create_directories(kMachine + "/drives/d");
    winsim({"mkdir", domain(), other()});
  }
  void TearDown() override {
    if (std::getenv(kHoldVariable) != nullptr) return;
    fs::remove_all(hostDomain());
    fs::remove_all(hostOther());
  }

  // The child is filtered to the test that started it, so a test with a FileHolder must call this
  // first, before it touches any folder or starts a holder of its own. True is returned only when
  // the file could not be opened; otherwise the child stays here until killed.
  static bool isHolderChild() {
    const char* hold = std::getenv(kHoldVariable);
    if (hold == nullptr) return false;
    FileHolder::holdAndWait(hold);
    return true;
  }

  static void expectRun(const std::vector<std::string>& words, const std::string& out, int exitCode) {
    const dwtest::ProgramRun run = dirwarden(words);
    EXPECT_EQ(out, run.out);
    EXPECT_EQ(exitCode, run.exitCode);
  }
};

const Tree kSource = {{"a.txt", "new a"}, {"sub", "/"}, {"sub/b.txt", "b"}, {"sub/deep", "/"}, {"sub/deep/c.txt", "c"}};
const Tree kExisting = {{"a.txt", "old a"}, {"keep.txt", "k"}, {"sub", "/"}, {"sub/other.txt", "o"}};
// kSource laid over kExisting: a.txt takes the source's content, sub is joined, and keep.txt and
// sub/other.txt stay.
const Tree kMerged = {{"a.txt", "new a"},     {"keep.txt", "k"}, {"sub", "/"},           {"sub/b.txt", "b"},
                      {"sub/other.txt", "o"}, {"sub/deep", "/"}, {"sub/deep/c.txt", "c"}};

TEST_F(CopyMoveRun, CpCopiesFilesAndMergesFolderTreesOnlyWithR) {
  makeHostTree(hostDomain() + "/src", kSource);
  makeHostTree(hostDomain() + "/dst", kExisting);
  const std::string src = domain() + "\\src";
  expectRun({"ROOT", "cp", src, domain() + "\\dst"}, "The (" + src + ") is directory, use -r", 1);
  EXPECT_EQ(kExisting, hostTree(hostDomain() + "/dst"));

  // The destination exists, yet the content of src goes straight into it and no dst\src appears.
  expectRun({"ROOT", "cp", "-r", src, domain() + "\\dst"}, "", 0);
  EXPECT_EQ(kMerged, hostTree(hostDomain() + "/dst"));
  expectRun({"ROOT", "cp", "-R", src, other() + "\\new"}, "", 0);
  EXPECT_EQ(kSource, hostTree(hostOther() + "/new"));
  EXPECT_EQ(kSource, hostTree(hostDomain() + "/src"));

  expectRun({"ROOT", "cp", "-f", src + "\\a.txt", domain() + "\\dst\\keep.txt"}, "", 0);
  EXPECT_EQ("new a", hostTree(hostDomain() + "/dst")["keep.txt"]);
  const std::string missing = domain() + "\\missing";
  expectRun({"ROOT", "cp", missing, domain() + "\\x"},
            "Unable to get file (" + missing + ") attributes: (2) " + systemText(2), 1);
}

TEST_F(CopyMoveRun, CpOfATreeWithAJunctionHoldsAJunctionToTheSameTarget) {
  makeHostTree(hostDomain() + "/target", {{"inside.txt", "i"}});
  makeHostTree(hostDomain() + "/src", {{"f.txt", "f"}});
  winsim({"junction", domain() + "\\src\\link", domain() + "\\target"});
  expectRun({"ROOT", "cp", "-r", domain() + "\\src", other() + "\\copy"}, "", 0);
  EXPECT_EQ((Tree{{"f.txt", "f"}, {"link", "-> " + hostDomain() + "/target"}}), hostTree(hostOther() + "/copy"));
  EXPECT_EQ((Tree{{"inside.txt", "i"}}), hostTree(hostDomain() + "/target"));
}

TEST_F(CopyMoveRun, CpLinkMakesASecondNameOnTheSameVolumeOnly) {
  makeHostTree(hostDomain(), {{"f.txt", "data"}});
  expectRun({"ROOT", "cp", "-l", domain() + "\\f.txt", domain() + "\\g.txt"}, "", 0);
  struct stat f {
  }, g{};
  ASSERT_EQ(0, stat((hostDomain() + "/f.txt").c_str(), &f));
  ASSERT_EQ(0, stat((hostDomain() + "/g.txt").c_str(), &g));
  // One inode number for both names means one file with two names; a copy would have its own.
  EXPECT_EQ(f.st_ino, g.st_ino);

  expectRun(
      {"ROOT", "cp", "-l", domain() + "\\f.txt", other() + "\\g.txt"},
      "Unable to create hard link from (" + domain() + "\\f.txt) to (" + other() + "\\g.txt): (17) " + systemText(17),
      1);
  EXPECT_FALSE(fs::exists(hostOther() + "/g.txt"));
}

TEST_F(CopyMoveRun, MvMergesIntoAnExistingFolderAndMovesAcrossVolumesWithoutFollowingJunctions) {
  makeHostTree(hostDomain() + "/src", kSource);
  makeHostTree(hostDomain() + "/dst", kExisting);
  expectRun({"ROOT", "mv", domain() + "\\src", domain() + "\\dst"}, "", 0);
  EXPECT_EQ(kMerged, hostTree(hostDomain() + "/dst"));
  EXPECT_FALSE(fs::exists(hostDomain() + "/src"));

  makeHostTree(hostDomain() + "/target", {{"inside.txt", "i"}});
  winsim({"junction", domain() + "\\dst\\sub\\link", domain() + "\\target"});
  expectRun({"ROOT", "mv", "-f", domain() + "\\dst", other() + "\\moved"}, "", 0);
  Tree moved = kMerged;
  moved["sub/link"] = "/"; // an empty folder in the junction's place
  EXPECT_EQ(moved, hostTree(hostOther() + "/moved"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(hostDomain() + "/dst")));
  EXPECT_EQ((Tree{{"inside.txt", "i"}}), hostTree(hostDomain() + "/target"));

  // A file onto an existing file replaces it.
  makeHostTree(hostDomain(), {{"one.txt", "1"}, {"two.txt", "2"}});
  expectRun({"ROOT", "mv", domain() + "\\one.txt", domain() + "\\two.txt"}, "", 0);
  EXPECT_EQ((Tree{{"target", "/"}, {"target/inside.txt", "i"}, {"two.txt", "1"}}), hostTree(hostDomain()));
}

TEST_F(CopyMoveRun, MvOntoTheSameNameInAnotherCaseOrItsShortFormDoesNothing) {
  makeHostTree(hostDomain(), {{"Long Folder Name", "/"}, {"Long Folder Name/f.txt", "f"}});
  const std::string folder = domain() + "\\Long Folder Name";
  // Another case, the 8.3 short name and a trailing backslash all lead to the source itself. Since
  // mv merges into an existing folder, taking one of them for a different folder would merge the
  // tree into itself.
  for (const std::string& same : {domain() + "\\LONG FOLDER NAME", domain() + "\\LONGFO~1", folder + "\\"}) {
    SCOPED_TRACE(same);
    expectRun({"ROOT", "mv", folder, same}, "", 0);
    EXPECT_EQ((Tree{{"Long Folder Name", "/"}, {"Long Folder Name/f.txt", "f"}}), hostTree(hostDomain()));
  }
}

TEST_F(CopyMoveRun, MvAcrossVolumesStoppedByALockedFileGivesTheSourceEverythingBack) {
  if (isHolderChild()) return;
  Tree tree = {{"a.txt", "a"}, {"b.txt", "b"}};
  for (const std::string folder : {"one", "two", "three"}) {
    tree[folder] = "/";
    tree[folder + "/x.txt"] = "x";
    tree[folder + "/deeper"] = "/";
    tree[folder + "/deeper/y.txt"] = "y";
  }
  // The locked file lies two levels down, with files and whole folders around it, so that entries
  // can already have crossed to D: when the move stops. In name order, a.txt, b.txt, one and three
  // come before two.
  tree["two/deeper/locked.txt"] = "L";
  makeHostTree(hostDomain() + "/src", tree);
  makeHostTree(hostDomain() + "/target", {{"inside.txt", "i"}});
  winsim({"junction", domain() + "\\src\\one\\link", domain() + "\\target"});
  // Added only now, since makeHostTree would write it as a file. A completed move leaves an empty
  // folder in a junction's place, so finding the link here shows that the source has its junction
  // as well as its files.
  tree["one/link"] = "-> " + hostDomain() + "/target";

  const FileHolder holder(domain() + "\\src\\two\\deeper\\locked.txt");
  ASSERT_TRUE(holder.holding());
  expectRun({"ROOT", "mv", domain() + "\\src", other() + "\\new"},
            "Unable to move (" + domain() + "\\src\\two\\deeper\\locked.txt) to (" + other() +
                "\\new\\two\\deeper\\locked.txt): (32) " + systemText(32),
            1);
  EXPECT_EQ(tree, hostTree(hostDomain() + "/src"));
  EXPECT_FALSE(fs::exists(hostOther() + "/new"));
}

TEST_F(CopyMoveRun, ARollbackThatCannotPutAnEntryBackKeepsTheDestinationWithIt) {
  if (isHolderChild()) return;
  // alpha may take entries out of src but not put any in; the folder on D: is its own.
  const std::string admins = "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
  // The first entry for BU has no inheritance flags and applies to src alone; the second is
  // inherit-only and gives full access to what is created inside. P keeps entries of the parent
  // folder out.
  winsim({"mkdir", "--sddl", admins + "(A;;0x1300e9;;;BU)(A;OICIIO;FA;;;BU)", domain() + "\\src"});
  winsim({"mkdir", "--sddl", admins + "(A;OICI;FA;;;BU)", other()});
  makeHostTree(hostDomain() + "/src", {{"a.txt", "a"}, {"z", "/"}, {"z/locked.txt", "L"}});

  const FileHolder holder(domain() + "\\src\\z\\locked.txt");
  ASSERT_TRUE(holder.holding());
  const std::string src = domain() + "\\src", dst = other() + "\\new";
  // a.txt moves first, z\locked.txt then fails with 32, and taking a.txt back fails with 5 because
  // alpha may not add to src. The message joins both errors, the original one first.
  expectRun({"alpha", "mv", src, dst},
            "At Unable to move (" + src + "\\z\\locked.txt) to (" + dst + "\\z\\locked.txt): (32) " + systemText(32) +
                "\n rollback failed: Unable to remove file: (Unable to move (" + dst + "\\a.txt) to (" + src +
                "\\a.txt): (5) " + systemText(5) + ")",
            1);
  // Each file is on one side: what could not go back stays where the move had put it.
  EXPECT_EQ((Tree{{"z", "/"}, {"z/locked.txt", "L"}}), hostTree(hostDomain() + "/src"));
  EXPECT_EQ((Tree{{"a.txt", "a"}, {"z", "/"}}), hostTree(hostOther() + "/new"));
}

std::string xmlError(const std::string& error, const std::string& code, const std::string& details) {
  return "<XmlError Error=\"" + error + "\" ErrorCode=\"" + code + "\" ErrorDetails=\"" + details + "\"/>\r\n";
}

TEST_F(CopyMoveRun, ExCopyAndExRenameAnswerFailuresAsDocumentsWithExitCode0) {
  if (isHolderChild()) return;
  makeHostTree(hostDomain() + "/src", kSource);
  // A folder is always copied whole; success prints nothing.
  expectRun({"ROOT", "--ex-copy", "--source=" + domain() + "\\src", "--destination=" + other() + "\\copy"}, "", 0);
  EXPECT_EQ(kSource, hostTree(hostOther() + "/copy"));
  expectRun({"ROOT", "--ex-rename", "--old-name=" + other() + "\\copy", "--new-name=" + other() + "\\renamed"}, "", 0);
  EXPECT_EQ(kSource, hostTree(hostOther() + "/renamed"));

  const std::string missing = domain() + "\\missing";
  const std::string notFound = xmlError("Path not found.", "path_not_found",
                                        "Unable to get file (" + missing + ") attributes: (2) " + systemText(2));
  expectRun({"ROOT", "--ex-copy", "--source=" + missing, "--destination=" + domain() + "\\x"}, notFound, 0);
  expectRun({"ROOT", "--ex-rename", "--old-name=" + missing, "--new-name=" + domain() + "\\x"}, notFound, 0);

  const std::string file = domain() + "\\src\\a.txt";
  const FileHolder holder(file);
  ASSERT_TRUE(holder.holding());
  // Even within one drive a rename needs delete access to the file, which the holder denies. The
  // exit code stays 0, so a caller learns of the failure only from the document.
  expectRun({"ROOT", "--ex-rename", "--old-name=" + file, "--new-name=" + domain() + "\\b.txt"},
            xmlError("Sharing violation.", "sharing_violation",
                     "Unable to move (" + file + ") to (" + domain() + "\\b.txt): (32) " + systemText(32)),
            0);
  EXPECT_EQ("new a", hostTree(hostDomain() + "/src")["a.txt"]);
}

} // namespace
