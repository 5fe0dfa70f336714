// winsim's own message table: Windows' English texts, inserts and HRESULTs of Win32 codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the texts and errors of the system message table, and some UTF-8 conversions that must be
// refused. systemText asks for a code with language 0 and gives an empty string when the call
// fails, which the loop over many codes uses to pass over numbers without a text. By default it
// leaves inserts as written; withArgs turns that off and supplies the values.
std::wstring systemText(DWORD code, DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS, va_list* args = nullptr) {
  wchar_t buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | flags, nullptr, code, 0, buffer, 512, args);
  return std::wstring(buffer, n);
}

// The arguments follow the insert numbers, not their order in the text: the diskette message names
// %2 first, yet B is still passed second. Their types must match the inserts.
std::wstring withArgs(DWORD code, ...) {
  va_list args;
  va_start(args, code);
  std::wstring text = systemText(code, 0, &args);
  va_end(args);
  return text;
}

} // namespace

TEST(MessageTable, WindowsTexts) {
  EXPECT_EQ(L"The system cannot find the file specified.\r\n", systemText(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(L"Access is denied.\r\n", systemText(ERROR_ACCESS_DENIED));
  EXPECT_EQ(L"No mapping for the Unicode character exists in the target multi-byte code page.\r\n",
            systemText(ERROR_NO_UNICODE_TRANSLATION));
  // An HRESULT made from a Win32 code has its text.
  EXPECT_EQ(L"Access is denied.\r\n", systemText(static_cast<DWORD>(E_ACCESSDENIED)));
  // E_FAIL is not built from a Win32 code, so it needs a text of its own.
  EXPECT_EQ(L"Unspecified error\r\n", systemText(static_cast<DWORD>(E_FAIL)));
}

TEST(MessageTable, TextsWithInserts) {
  EXPECT_EQ(L"%1 is not a valid Win32 application.\r\n", systemText(ERROR_BAD_EXE_FORMAT));
  EXPECT_EQ(L"C:\\x.exe is not a valid Win32 application.\r\n", withArgs(ERROR_BAD_EXE_FORMAT, L"C:\\x.exe"));
  EXPECT_EQ(L"The wrong diskette is in the drive.\r\nInsert B (Volume Serial Number: 1234) into drive A:.\r\n",
            withArgs(ERROR_WRONG_DISK, L"A:", L"B", L"1234"));
  // Expanding inserts without arguments is refused.
  wchar_t buffer[256];
  SetLastError(0);
  EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_BAD_EXE_FORMAT, 0, buffer, 256, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(MessageTable, EveryTextEndsWithOneLineEnd) {
  for (DWORD code = 0; code < 16000; ++code) {
    std::wstring text = systemText(code);
    if (text.empty()) continue;
    // Stops before size() - 3 could wrap below zero; the character read there must not be a second
    // carriage return before the final pair.
    ASSERT_GE(text.size(), 3u) << code;
    EXPECT_EQ(L"\r\n", text.substr(text.size() - 2)) << code;
    EXPECT_NE(L'\r', text[text.size() - 3]) << code;
  }
}

TEST(MessageTable, OtherLanguagesAreNotThere) {
  wchar_t buffer[256];
  SetLastError(0);
  // The code has a text, but a request for a language without one fails instead of falling back.
  EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED,
                               MAKELANGID(0x07, 0x01), buffer, 256, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND), GetLastError());
}

// The documentation makes these calls fail; Wine accepts them, so they are pinned here only.
TEST(CodePages, Utf8RefusesDefaultCharactersAndOtherFlags) {
  char out[4];
  BOOL used;
  SetLastError(0);
  // A pointer for the used flag is enough to be refused, and so is a default character alone.
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 4, nullptr, &used));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 4, "?", nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  SetLastError(0);
  // A wrong flag has its own error code, distinct from that of a wrong parameter.
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, nullptr, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FLAGS), GetLastError());
}
