// dirwarden on the panel machine: what the parses print and the exit code for refused words,
// for the failures they raise, and for words they accept (which then reach an execute step that
// is not built yet).
#include <gtest/gtest.h>

#include "testing/programrunner.h"

#include <string>
#include <vector>

namespace {

// The usage texts are compared whole with what the program prints, so tabs, line ends and spelling
// all count. They must stay defined above kCases, whose rows copy them while that table is built:
// globals of one source file are initialised in the order of their definitions.
const std::string kCpUsage =
    "Usage:\ncp [keys] file\n\t-r, -R --recursive\tcopy file hierarchies\n\t-f, --force\tremove existent path "
    "before copy\n\t-l, --link\tmake hard link\n";
const std::string kMvUsage = "Usage:\nmv [-f] file\n\t-f, --force\tremove existent path before copy\n";
// The two literal pieces that meet inside "-d, --directory" join without a gap, so the blank at
// the end of the first piece is part of the expected text.
const std::string kRmUsage =
    "Usage:\nrm [keys] file\n\t-r, -R --recursive\tremove directories as regular files\n\t-d, "
    "--directory\trecursivly remove directories and its content\n\t-f, --force\tdo not display errors if target "
    "absent\n";
// Unlike the cp, mv and rm usages, this text has no line end after its last line, and its option
// columns are padded with blanks instead of tabs.
const std::string kTouchUsage =
    "Usage:\ntouch [OPTION]... FILE...\n\tor: [-acm] MMDDhhmm[YY] FILE... (obsolescent)\n\tUpdate the access and "
    "modification times of each FILE\n\t-a                     change only the access time\n\t-c, --no-create     "
    "   do not create any files\n\t-f                     (ignored)\n\t-m                     change only the "
    "modification time\n\t-r, --reference=FILE   use this file's times instead of current time\n\t-t STAMP       "
    "        use [[CC]YY]MMDDhhmm[.ss] instead of current time";
// Only the tail of a message: the row for --bogus puts "command --bogus not supported. " in front
// of it.
const std::string kSubCommands =
    "Possible commands is:\n   --list\n   --list-common\n   --list-advanced\n   --set\n   --set-common\n   "
    "--set-advanced\n   --convert-common";

// The rows are brace-initialised by position, so a change in the order of these fields must be
// carried through the whole table.
struct Case {
  // The arguments after the program's name, the user word first.
  std::vector<std::string> words;
  // The complete expected output; empty means that the run must print nothing.
  std::string out;
  // Not a sure sign of success: --ex-touch on a missing path reports its error as XML and still
  // ends with 0, while its unexpected parameter ends with 1.
  int exitCode;
};

// The touch rows turn on how digits are read. After -t, 0113040506 is YYMMDDhhmm, which gives
// month 13 and fails; 0102030405 after "--" is MMDDhhmm[YY], 2 January 03:04 of year 05, and
// passes, but without "--" it brings the usage. Rows that expect error (2) or (3) need their
// paths, such as a, dir and none under vhosts, to be absent from the machine. The size row also
// shows that "dir\.\" is reported as "dir".
const Case kCases[] = {
    // Refused words: the command's usage.
    {{"ROOT", "cp", "a"}, kCpUsage, 1},
    {{"ROOT", "cp", "-r", "a", "b", "c"}, kCpUsage, 1},
    {{"ROOT", "cp", "-x", "a", "b"}, kCpUsage, 1},
    {{"ROOT", "cp", "a", "-r", "b"}, kCpUsage, 1},
    {{"ROOT", "mv", "-f", "a"}, kMvUsage, 1},
    {{"ROOT", "rm", "-rf"}, kRmUsage, 1},
    {{"ROOT", "rm", "--no-such", "a"}, kRmUsage, 1},
    {{"ROOT", "mkdir", "-p", "a", "b"}, "Usage:\nmkdir [-p] directory ...\n", 1},
    {{"ROOT", "mkdir", "-m"}, "Usage:\nmkdir [-p] directory ...\n", 1},
    {{"ROOT", "rmdir", "a", "b"},
     "Usage:\nrmdir [-p] directory ...\n\t-p\tall components of path will be removed\n",
     1},
    {{"ROOT", "touch", "0102030405", "f"}, kTouchUsage, 1},
    {{"ROOT", "touch", "--date=0102030405", "f"}, kTouchUsage, 1},
    {{"ROOT", "file", "a", "b"}, "Usage:\nfile anyfile...\n", 1},
    {{"ROOT", "cat", "--help"}, "Usage:\ncat [-][file]...\n", 1},
    {{"ROOT", "list", "dirs"}, "Usage:\nlist (dirs | files | both) path\n", 1},
    {{"ROOT", "cp2tempnam", "a"}, "Usage:\ncp2tempnam source path [prefix]\n", 1},
    {{"ROOT", "mv2tempnam", "a", "b", "c", "d"}, "Usage:\nmv2tempnam source path [prefix]\n", 1},
    {{"ROOT", "file_exists", "a", "b"}, "Usage:\nfile_exists path\n", 1},
    {{"ROOT", "realpath", "a", "b"}, "Usage:\nrealpath path\n", 1},
    {{"ROOT", "size", "a", "b"}, "Usage:\nsize path\n", 1},
    {{"ROOT", "subtree", "a", "b"}, "Usage:\nsubtree path\n", 1},
    {{"ROOT", "unpack-archive", "a"}, "Usage:\nunpack-archive [type] 'archive path' 'unpack to'\n", 1},
    {{"ROOT", "--ex-copy", "--source=a", "--destination=b", "--source=c"},
     "Usage:\n--ex-copy --source={source or directory file} --destination={destination or directory file}\n",
     1},
    {{"ROOT", "--ex-remove", "--path=a", "--internal-package-name=p"},
     "Usage:\n--ex-remove --path={file or directory path}\n",
     1},
    // Failures the parses raise: one level-3 entry on the console, no usage.
    {{"ROOT", "touch", "-t", "0113040506", "f"}, "Invalid date format (0113040506)", 1},
    {{"ROOT", "touch", "--", "010203040506", "f"}, "Invalid date format (010203040506)", 1},
    {{"ROOT", "touch", "-r", "C:\\no-such-reference", "f"}, "The reference (C:\\no-such-reference) is not exist", 1},
    {{"ROOT", "list", "Files", "C:\\"}, "The mode (Files) is invalid", 1},
    {{"ROOT", "--permissions", "--bogus", "--file=C:\\"}, "command --bogus not supported. " + kSubCommands, 1},
    {{"ROOT", "--permissions", "--list", "--file=C:\\", "--xml=x"},
     "Unexpected parameter --xml. Possible parameters is:\n    --file",
     1},
    {{"ROOT", "--effective-permissions", "--with-child-objects"},
     "Missing required parameter --path. Possible parameters is:\n    --path\n    [--with-child-objects]\n    "
     "[--child-objects-only]",
     1},
    {{"ROOT", "--ex-touch", "--path=a", "--other=b"},
     "Unexpected parameter --other. Possible parameters is:\n    --path",
     1},
    // Accepted words in the panel's areas pass the prepare step and reach the execute step.
    {{"ROOT", "cat", "-h", "C:\\Inetpub\\vhosts\\a.txt"},
     "Unable to create file 'C:\\Inetpub\\vhosts\\a.txt': (2) The system cannot find the file specified.",
     1},
    {{"ROOT", "cp", "-rf", "C:\\Inetpub\\vhosts\\a", "C:\\Inetpub\\vhosts\\b"},
     "Unable to get file (C:\\Inetpub\\vhosts\\a) attributes: (2) The system cannot find the file specified.",
     1},
    {{"ROOT", "touch", "--", "0102030405", "C:\\Inetpub\\vhosts\\f"},
     "Unable to create file 'C:\\Inetpub\\vhosts\\f': (2) The system cannot find the file specified.",
     1},
    {{"ROOT", "mkdir", "-m", "755", "C:\\Inetpub\\vhosts\\none\\d"},
     "Unable to create directory (C:\\Inetpub\\vhosts\\none\\d): (3) The system cannot find the path specified.",
     1},
    {{"ROOT", "size", "C:\\Inetpub\\vhosts\\dir\\.\\"},
     "Unable to read directory (C:\\Inetpub\\vhosts\\dir): (2) The system cannot find the file specified.",
     1},
    {{"ROOT", "--ex-touch", "--path=C:\\Inetpub\\vhosts\\x"},
     "<XmlError Error=\"Path not found.\" ErrorCode=\"path_not_found\" ErrorDetails=\"Unable to create file "
     "'C:\\Inetpub\\vhosts\\x': (2) The system cannot find the file specified.\"/>\r\n",
     0},
    {{"ROOT", "--permissions", "--list", "--file=C:\\Inetpub\\vhosts"}, "--permissions: not implemented yet", 1},
    {{"alpha", "rm", "-r", "C:\\Inetpub\\vhosts\\a", "C:\\Inetpub\\vhosts\\b"}, "", 0},
};

} // namespace

// One run of the program for each row, all on the same panel machine, so a row that created
// something there could change what later rows print.
TEST(ParseRun, UsagesFailuresAndAcceptedWords) {
  for (const Case& c : kCases) {
    std::string line;
    // The joined words name the failing row in the trace, since the rows have no names of their
    // own.
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    // Made anew for each row, so no setting carries over from one run to the next.
    dwtest::DirwardenRun how;
    how.machine = DW_PANEL_MACHINE_DIR "/machine";
    const dwtest::ProgramRun run = dwtest::runDirwarden(DW_DIRWARDEN_EXE, DW_WINSIM_TOOL, c.words, how);
    // A run that did not start or timed out has no result worth comparing, so these two end the
    // whole test, while a wrong exit code or output below is recorded and the next row still runs.
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(c.exitCode, run.exitCode);
    EXPECT_EQ(c.out, run.out);
  }
}
