// Environment variables, their expansion and the command line.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Expands into a fixed buffer of 256 characters, so the texts must stay short. The raw return
// value goes to returned when asked for; a return of 0 yields "<failed>" without reading the
// buffer.
std::wstring expand(const wchar_t* text, DWORD* returned = nullptr) {
  wchar_t buffer[256];
  DWORD n = ExpandEnvironmentStringsW(text, buffer, 256);
  if (returned != nullptr) *returned = n;
  return n == 0 ? L"<failed>" : std::wstring(buffer);
}

} // namespace

TEST(Environment, NamesIgnoreCaseAndSizesFollowTheBufferRules) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"WinsimEnvTest", L"value"));
  wchar_t buffer[16] = {};
  EXPECT_EQ(5u, GetEnvironmentVariableW(L"WINSIMENVTEST", buffer, 16));
  EXPECT_STREQ(L"value", buffer);
  // Exactly the value plus its terminator fits; one less reports the size with the terminator.
  EXPECT_EQ(5u, GetEnvironmentVariableW(L"winsimenvtest", buffer, 6));
  // The return value changes its meaning with the outcome: 5 is the length copied, without the
  // terminator, while 6 is the room needed, with it. A result not below the buffer size therefore
  // means that nothing usable was copied.
  EXPECT_EQ(6u, GetEnvironmentVariableW(L"WinsimEnvTest", buffer, 5));
  EXPECT_EQ(6u, GetEnvironmentVariableW(L"WinsimEnvTest", nullptr, 0));
  // Setting under another case replaces the one variable.
  ASSERT_TRUE(SetEnvironmentVariableW(L"WINSIMENVTEST", L"other"));
  EXPECT_EQ(5u, GetEnvironmentVariableW(L"WinsimEnvTest", buffer, 16));
  EXPECT_STREQ(L"other", buffer);
}

TEST(Environment, MissingDeletedAndEmptyVariables) {
  wchar_t buffer[8] = {L'x', 0};
  // A return of 0 does not say by itself that the variable is missing; the last error does. It is
  // reset first so that a stale code cannot satisfy the check.
  SetLastError(0);
  EXPECT_EQ(0u, GetEnvironmentVariableW(L"WINSIM_NO_SUCH_VARIABLE", buffer, 8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND), GetLastError());

  ASSERT_TRUE(SetEnvironmentVariableW(L"WINSIM_DELETED", L"1"));
  EXPECT_TRUE(SetEnvironmentVariableW(L"WINSIM_DELETED", nullptr));
  SetLastError(0);
  EXPECT_EQ(0u, GetEnvironmentVariableW(L"WINSIM_DELETED", buffer, 8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND), GetLastError());
  // Deleting what does not exist is no failure.
  EXPECT_TRUE(SetEnvironmentVariableW(L"WINSIM_DELETED", nullptr));

  // An empty value exists: zero characters, not "not found".
  ASSERT_TRUE(SetEnvironmentVariableW(L"WINSIM_EMPTY", L""));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(0u, GetEnvironmentVariableW(L"WINSIM_EMPTY", buffer, 8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  EXPECT_EQ(0, buffer[0]);
}

TEST(Environment, InvalidNamesAreRefused) {
  // An equals sign separates name and value in the environment block, so "A=B" cannot be a name.
  for (const wchar_t* name : {L"", L"A=B"}) {
    SetLastError(0);
    EXPECT_FALSE(SetEnvironmentVariableW(name, L"x")) << name;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError()) << name;
  }
  wchar_t buffer[8];
  SetLastError(0);
  EXPECT_EQ(0u, GetEnvironmentVariableW(L"", buffer, 8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND), GetLastError());
}

TEST(Environment, ExpansionReplacesKnownNamesOnly) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"WINSIM_B", L"bee"));
  ASSERT_TRUE(SetEnvironmentVariableW(L"WINSIM_E", L""));
  // Deletes the variable in case the surrounding environment defines it, since one case below
  // needs a name that is unknown.
  ASSERT_TRUE(SetEnvironmentVariableW(L"WINSIM_UNSET", nullptr));
  // An unknown name is kept with both of its percent signs, and the closing one does not open the
  // next name: in "%WINSIM_UNSET%WINSIM_B%" the second name is not expanded either. A percent sign
  // without a partner, as in "50%", is copied.
  struct Case {
    const wchar_t* text;
    const wchar_t* expanded;
  } cases[] = {
      {L"%WINSIM_B%", L"bee"},
      {L"<%winsim_b%>", L"<bee>"},
      {L"%WINSIM_UNSET%WINSIM_B%", L"%WINSIM_UNSET%WINSIM_B%"},
      {L"x%%y", L"x%%y"},
      {L"%WINSIM_E%!", L"!"},
      {L"50%", L"50%"},
      {L"%WINSIM_B%%WINSIM_B%", L"beebee"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    DWORD n = 0;
    EXPECT_EQ(std::wstring(c.expanded), expand(c.text, &n)) << c.text;
    // The count includes the terminator: "<bee>" has 5 characters and returns 6.
    EXPECT_EQ(std::wstring(c.expanded).size() + 1, n) << c.text;
  }
}

TEST(Environment, ExpansionIntoASmallBufferReportsTheSizeNeeded) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"WINSIM_B", L"bee"));
  wchar_t buffer[8];
  // "bee" needs 4 characters with its terminator. Unlike GetEnvironmentVariableW, the expansion
  // returns the same 4 on success and when the buffer is too small, so a caller must compare it
  // with the buffer size.
  EXPECT_EQ(4u, ExpandEnvironmentStringsW(L"%WINSIM_B%", buffer, 3));
  EXPECT_EQ(4u, ExpandEnvironmentStringsW(L"%WINSIM_B%", nullptr, 0));
  EXPECT_EQ(4u, ExpandEnvironmentStringsW(L"%WINSIM_B%", buffer, 4));
  EXPECT_STREQ(L"bee", buffer);
}

TEST(Environment, TheBlockListsEveryVariable) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"WINSIM_BLOCK", L"in block"));
  LPWCH block = GetEnvironmentStringsW();
  ASSERT_NE(nullptr, block);
  bool found = false;
  // The block is a run of terminated NAME=value strings closed by an empty one. Each step skips
  // one string and its terminator, and a string that begins with the terminator ends the loop.
  for (const wchar_t* p = block; *p != 0; p += std::wstring(p).size() + 1) {
    if (std::wstring(p) == L"WINSIM_BLOCK=in block") found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(FreeEnvironmentStringsW(block));
}

TEST(Environment, CommandLineNamesTheProgram) {
  std::wstring line = GetCommandLineW();
  EXPECT_NE(std::wstring::npos, line.find(L"winsim_tests")) << line;
  // Compares the pointers, not the text: both calls must return the same buffer.
  EXPECT_EQ(GetCommandLineW(), GetCommandLineW());
}
