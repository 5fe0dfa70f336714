// The winsim tool's user, group and exec verbs, seen through the account API.
#include <windows.h>
#include <lm.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Runs the built winsim tool as a child process and checks its effects through the Windows account
// calls. runTool() starts the tool with an argument list and the current environment, waits for it
// and returns its exit code, after which fullName() and member() read back what the account calls
// report. The exec test is two programs in one: the tool starts this same test binary again under
// another account, and an environment variable tells the child to report on its identity instead
// of running the test.
extern char** environ;

namespace {

// Its presence in the environment marks the child process; the value is not looked at.
const char* const execMarker = "WINSIM_TOOL_EXEC_CHILD";

std::string selfPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// The tool is built beside the tests' folder: <build>/winsim/winsim.
std::string toolPath() {
  return (std::filesystem::path(selfPath()).parent_path().parent_path() / "winsim").string();
}

// Returns the tool's exit code, or -1 if it could not be started or did not exit normally. The
// tests expect codes of 0 or more, so -1 never passes for an expected result.
int runTool(std::vector<std::string> args, const char* extraVariable = nullptr) {
  std::string tool = toolPath();
  std::vector<char*> argv = {tool.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  if (extraVariable != nullptr) env.push_back(extraVariable);
  std::vector<char*> envp;
  // The pointers are taken once the list is complete. Taking them while env still grows would
  // leave them dangling, since a reallocation moves the strings.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the full name at one information level. Each level has its own struct with the name in a
// different place, so the cast must match the level asked for. The name is copied before the
// system's buffer is freed.
std::wstring fullName(const wchar_t* user, DWORD level) {
  LPBYTE buffer = nullptr;
  EXPECT_EQ(static_cast<DWORD>(NERR_Success), NetUserGetInfo(nullptr, user, level, &buffer)) << level;
  if (buffer == nullptr) return L"?";
  std::wstring name;
  switch (level) {
    case 2:
      name = reinterpret_cast<USER_INFO_2*>(buffer)->usri2_full_name;
      break;
    case 3:
      name = reinterpret_cast<USER_INFO_3*>(buffer)->usri3_full_name;
      break;
    case 10:
      name = reinterpret_cast<USER_INFO_10*>(buffer)->usri10_full_name;
      break;
    case 20:
      name = reinterpret_cast<USER_INFO_20*>(buffer)->usri20_full_name;
      break;
    case 23:
      name = reinterpret_cast<USER_INFO_23*>(buffer)->usri23_full_name;
      break;
  }
  NetApiBufferFree(buffer);
  return name;
}

// Resolves the account name to its SID and asks whether the token counts as a member. The token
// must be an impersonation token, as CheckTokenMembership requires.
bool member(HANDLE token, const std::wstring& account) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  wchar_t domain[64];
  DWORD domainSize = 64;
  SID_NAME_USE use;
  EXPECT_TRUE(LookupAccountNameW(nullptr, account.c_str(), sid, &sidSize, domain, &domainSize, &use)) << GetLastError();
  BOOL isMember = FALSE;
  EXPECT_TRUE(CheckTokenMembership(token, sid, &isMember));
  return isMember != FALSE;
}

} // namespace

TEST(WinsimTool, UserAndGroupVerbsMakeAccountsTheApiSees) {
  ASSERT_EQ(0, runTool({"user", "add", "tooluser", "--password", "Tool#1", "--full-name", "Tool User"}));
  // Account names ignore case, so the upper-case spelling names the account just made and the tool
  // must refuse it.
  EXPECT_EQ(1, runTool({"user", "add", "TOOLUSER"}));
  for (DWORD level : {2u, 3u, 10u, 20u, 23u}) EXPECT_EQ(L"Tool User", fullName(L"tooluser", level)) << level;
  ASSERT_EQ(0, runTool({"group", "add", "toolgroup"}));
  ASSERT_EQ(0, runTool({"group", "addmember", "toolgroup", "tooluser"}));
  ASSERT_EQ(0, runTool({"group", "addmember", "BUILTIN\\Administrators", "tooluser"}));
  EXPECT_EQ(1, runTool({"group", "addmember", "toolgroup", "nosuchaccount"}));

  // The logon comes after the group changes because a token takes its memberships at logon; later
  // changes would not show in it.
  HANDLE primary = nullptr, token = nullptr;
  ASSERT_TRUE(
      LogonUserW(L"tooluser", nullptr, L"Tool#1", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &primary));
  ASSERT_TRUE(DuplicateToken(primary, SecurityIdentification, &token));
  EXPECT_TRUE(member(token, L"toolgroup"));
  EXPECT_TRUE(member(token, L"Administrators"));
  // The test never adds the user to this group, so the membership has to come with the account's
  // creation or logon.
  EXPECT_TRUE(member(token, L"Users"));
  CloseHandle(token);
  CloseHandle(primary);

  ASSERT_EQ(0, runTool({"user", "remove", "tooluser"}));
  LPBYTE buffer = nullptr;
  EXPECT_EQ(static_cast<DWORD>(NERR_UserNotFound), NetUserGetInfo(nullptr, L"tooluser", 2, &buffer));
  // The built-in account must not be removable, and the tool reports that with its failure code.
  EXPECT_EQ(1, runTool({"user", "remove", "Administrator"}));
}

TEST(WinsimTool, ExecRunsTheProgramAsTheAccountAndPassesItsExitCode) {
  // Child branch: it compares the process token's user with the SID of execuser. It must come
  // first, or the child would go on to create the account and start the tool again.
  if (std::getenv(execMarker) != nullptr) {
    HANDLE token = nullptr;
    BYTE user[256];
    DWORD size = 0;
    BYTE expected[SECURITY_MAX_SID_SIZE];
    DWORD expectedSize = sizeof expected;
    wchar_t domain[64];
    DWORD domainSize = 64;
    SID_NAME_USE use;
    bool right = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                 GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
                 LookupAccountNameW(nullptr, L"execuser", expected, &expectedSize, domain, &domainSize, &use) &&
                 EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, expected);
    // Exits at once with 7, which differs from the usual 0 and 1 of a test run, so the parent can
    // tell this branch's answer from an ordinary pass or failure.
    std::exit(right ? 7 : 1);
  }
  ASSERT_EQ(0, runTool({"user", "add", "execuser"}));
  std::string marker = std::string(execMarker) + "=1";
  // The filter confines the child to this one test, and the marker in its environment leads it
  // into the branch above.
  EXPECT_EQ(7, runTool({"exec", "--as", "execuser", "--", selfPath(),
                        "--gtest_filter=WinsimTool.ExecRunsTheProgramAsTheAccountAndPassesItsExitCode"},
                       marker.c_str()));
  // 2 stands apart from the program's own result: it is expected when the account is unknown and,
  // on the next line, when the arguments lack --as.
  EXPECT_EQ(2, runTool({"exec", "--as", "nobody-at-all", "--", "true"}));
  EXPECT_EQ(2, runTool({"exec", "execuser", "true"}));
}
