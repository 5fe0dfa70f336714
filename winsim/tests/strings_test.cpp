// Code pages, FormatMessage, local memory and case mapping.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// Pins the results and edge cases of text conversion, message formatting, local memory and case
// mapping. Wide pointers are turned into std::wstring before they are compared, since comparing
// the pointers would compare addresses. Formatting from a string goes mostly through fromString,
// which gathers its trailing arguments and returns the text by its reported length. Calls expected
// to fail are preceded by SetLastError(0), so the code read afterwards is their own.
std::wstring W(const wchar_t* s) {
  return s;
}

// The trailing arguments reach FormatMessageW unchecked, so their types must match the inserts in
// text. The flags may also carry a line width. A failed call returns 0 and leaves out empty; the
// result with its terminator is limited to 256 units.
DWORD fromString(std::wstring& out, DWORD flags, const wchar_t* text, ...) {
  wchar_t buffer[256];
  va_list args;
  va_start(args, text);
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | flags, text, 0, 0, buffer, 256, &args);
  va_end(args);
  out.assign(buffer, n);
  return n;
}

} // namespace

TEST(CodePages, AnsiCodePageIsWindows1252) {
  EXPECT_EQ(1252u, GetACP());
  // The 0x80-0x9F block, including one of its five undefined bytes (kept as the C1 control).
  const char bytes[] = "\x80\x81\x8A\x9F\xE9";
  wchar_t wide[8] = {};
  ASSERT_EQ(5, MultiByteToWideChar(CP_ACP, 0, bytes, 5, wide, 8));
  EXPECT_EQ(0x20AC, static_cast<int>(wide[0]));
  EXPECT_EQ(0x0081, static_cast<int>(wide[1]));
  EXPECT_EQ(0x0160, static_cast<int>(wide[2]));
  EXPECT_EQ(0x0178, static_cast<int>(wide[3]));
  EXPECT_EQ(0x00E9, static_cast<int>(wide[4]));
  char back[8] = {};
  BOOL used = TRUE;
  // used starts as TRUE, so FALSE afterwards proves that the call wrote it.
  ASSERT_EQ(5, WideCharToMultiByte(CP_ACP, 0, wide, 5, back, 8, nullptr, &used));
  EXPECT_EQ(std::string(bytes, 5), std::string(back, 5));
  EXPECT_FALSE(used);
}

TEST(CodePages, UnmappableCharactersBecomeTheDefaultCharacter) {
  // The middle character has no place in code page 1252. It becomes ? by default or the caller's
  // own character, and used reports the loss in both cases.
  const wchar_t text[] = {L'a', 0x4E2D, L'b', 0};
  char out[8] = {};
  BOOL used = FALSE;
  ASSERT_EQ(3, WideCharToMultiByte(1252, 0, text, 3, out, 8, nullptr, &used));
  EXPECT_EQ("a?b", std::string(out, 3));
  EXPECT_TRUE(used);
  used = FALSE;
  ASSERT_EQ(3, WideCharToMultiByte(1252, 0, text, 3, out, 8, "#", &used));
  EXPECT_EQ("a#b", std::string(out, 3));
  EXPECT_TRUE(used);
  const wchar_t pair[] = {0xD83D, 0xDE00, L'x'};
  // Each half of a surrogate pair is replaced by itself, so one character outside the basic plane
  // gives two question marks.
  ASSERT_EQ(3, WideCharToMultiByte(CP_ACP, 0, pair, 3, out, 8, nullptr, nullptr));
  EXPECT_EQ("??x", std::string(out, 3));
}

TEST(CodePages, SizeQueriesTerminatorsAndShortBuffers) {
  // -1 counts and converts the terminator; an explicit length does not.
  EXPECT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, L"abc", -1, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(3, WideCharToMultiByte(CP_UTF8, 0, L"abc", 3, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(4, MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0));
  const wchar_t euro[] = {0x20AC, 0};
  // The euro sign takes three bytes in UTF-8, so the two-byte buffer below is one short and the
  // call fails as a whole.
  EXPECT_EQ(3, WideCharToMultiByte(CP_UTF8, 0, euro, 1, nullptr, 0, nullptr, nullptr));
  char small[2];
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, euro, 1, small, 2, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  wchar_t one[1];
  SetLastError(0);
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "ab", 2, one, 1));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST(CodePages, InvalidArguments) {
  char out[4];
  SetLastError(0);
  // A source length of 0 is an invalid argument, not an empty text to convert.
  EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, L"a", 0, out, 4, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  SetLastError(0);
  // A negative buffer size is refused even though the buffer is null, as it would be in a size
  // query.
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, -1));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(CodePages, Utf8SurrogatesAndInvalidSequences) {
  const wchar_t pair[] = {0xD83D, 0xDE00}; // U+1F600
  char out[8];
  // The pair is joined before encoding: 0x3D shifted left by 10, plus 0x200, plus 0x10000 is
  // 0x1F600, which takes four bytes rather than three for each half.
  ASSERT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, pair, 2, out, 8, nullptr, nullptr));
  EXPECT_EQ("\xF0\x9F\x98\x80", std::string(out, 4));
  wchar_t back[4];
  ASSERT_EQ(2, MultiByteToWideChar(CP_UTF8, 0, out, 4, back, 4));
  EXPECT_EQ(0xD83D, static_cast<int>(back[0]));
  EXPECT_EQ(0xDE00, static_cast<int>(back[1]));

  const wchar_t lone[] = {L'a', 0xD800, L'b'};
  // A lone surrogate becomes U+FFFD, three bytes in UTF-8, so the total is 1 + 3 + 1 = 5.
  ASSERT_EQ(5, WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, 8, nullptr, nullptr));
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(
      "a\xEF\xBF\xBD"
      "b",
      std::string(out, 5));
  SetLastError(0);
  // With this flag the same input is refused instead of being repaired.
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, out, 8, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());

  ASSERT_EQ(3, MultiByteToWideChar(CP_UTF8, 0,
                                   "a\xFF"
                                   "b",
                                   3, back, 4));
  EXPECT_EQ(0xFFFD, static_cast<int>(back[1]));
  EXPECT_EQ(L'b', back[2]);
  SetLastError(0);
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                   "a\xFF"
                                   "b",
                                   3, back, 4));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
}

TEST(MessageFormatting, InsertsFromAnArgumentList) {
  std::wstring out;
  // The number picks the argument, so %2 may come first. !5s! pads abc on the left to five places,
  // !-4s! pads x on the right to four, and %% gives one percent sign.
  fromString(out, 0, L"%2 before %1!d!, %3!5s!|%4!-4s!|%%", 42, L"two", L"abc", L"x");
  EXPECT_EQ(L"two before 42,   abc|x   |%", out);
  // The same argument may be used twice, each time with its own format.
  fromString(out, 0, L"hex %1!08X! and %1!x!", 0xBEEFu);
  EXPECT_EQ(L"hex 0000BEEF and beef", out);
  // %n gives a line end; %0 ends the message, so the rest is dropped.
  fromString(out, 0, L"line%nnext%0 never");
  EXPECT_EQ(L"line\r\nnext", out);
  // A capital S in the wide function takes a narrow string.
  fromString(out, 0, L"narrow %1!S!", "text");
  EXPECT_EQ(L"narrow text", out);
}

TEST(MessageFormatting, InsertsFromAnArray) {
  // Each slot holds either a pointer or a number. The flag makes the call read the array, and the
  // cast below only satisfies the parameter type.
  DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(L"one"), 7};
  wchar_t buffer[64];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, L"%1 and %2!u!", 0, 0, buffer,
                           64, reinterpret_cast<va_list*>(args));
  EXPECT_EQ(L"one and 7", std::wstring(buffer, n));
}

TEST(MessageFormatting, IgnoredInsertsStandAsWritten) {
  std::wstring out;
  fromString(out, FORMAT_MESSAGE_IGNORE_INSERTS, L"file %1 on %2!s!");
  EXPECT_EQ(L"file %1 on %2!s!", out);
  // Escapes other than the line and tab ones are kept for the later formatting too.
  fromString(out, FORMAT_MESSAGE_IGNORE_INSERTS, L"a%% b%. c%nd%0e");
  EXPECT_EQ(L"a%% b%. c\r\nd", out);
  // When inserts are processed, a percent sign before such a character is dropped and the
  // character stays, so %q gives q.
  fromString(out, 0, L"a%% b%. c%! %q");
  EXPECT_EQ(L"a% b. c! q", out);
}

TEST(MessageFormatting, LineEndsAndWidths) {
  // At width 10, "three four" would fill all ten places and still breaks after three, while a word
  // without spaces is cut after ten characters. A line end in the source acts as a space: "six "
  // keeps it, but after "klmnop qr" it would be the tenth character and turns into a break. With
  // the mask as width only %n breaks a line.
  struct Case {
    DWORD width;
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {0, L"a\nb\rc\r\n", L"a\r\nb\r\nc\r\n"}, // every line end becomes CR LF
      {FORMAT_MESSAGE_MAX_WIDTH_MASK, L"Access is denied.\r\n", L"Access is denied. "},
      {FORMAT_MESSAGE_MAX_WIDTH_MASK, L"a\r\nb%nc\r\n", L"a b\r\nc "},
      {10, L"one two three four five six\r\n", L"one two\r\nthree\r\nfour five\r\nsix "},
      {10, L"abcdefghijklmnop qr\r\n", L"abcdefghij\r\nklmnop qr\r\n"},
  };
  for (const Case& c : cases) {
    std::wstring out;
    // The width occupies the low byte of the flags, so it can be combined with them.
    fromString(out, FORMAT_MESSAGE_IGNORE_INSERTS | c.width, c.text);
    EXPECT_EQ(c.expected, out) << c.width << " " << std::wstring(c.text).size();
  }
  wchar_t buffer[16];
  SetLastError(0);
  // A percent sign with nothing after it is an error even when inserts are ignored.
  EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, L"lone %", 0, 0, buffer, 16,
                               nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(MessageFormatting, BufferSizeRules) {
  wchar_t buffer[8];
  // The length without the terminator is returned; the terminator needs its own place.
  EXPECT_EQ(7u, FormatMessageW(FORMAT_MESSAGE_FROM_STRING, L"1234567", 0, 0, buffer, 8, nullptr));
  EXPECT_EQ(L"1234567", W(buffer));
  SetLastError(0);
  // Eight characters need nine places, one more than the buffer has.
  EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_STRING, L"12345678", 0, 0, buffer, 8, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());

  LPWSTR allocated = nullptr;
  // With the allocate flag the buffer parameter is the address of a pointer, hence the cast. The
  // call fills that pointer, and the caller must release the block with LocalFree, which returns
  // null on success.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, L"allocated text", 0, 0,
                           reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
  ASSERT_EQ(14u, n);
  ASSERT_NE(nullptr, allocated);
  EXPECT_EQ(L"allocated text", W(allocated));
  EXPECT_EQ(nullptr, LocalFree(allocated));
}

TEST(MessageFormatting, SystemTexts) {
  LPWSTR text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  ASSERT_GT(n, 2u);
  std::wstring message(text, n);
  LocalFree(text);
  EXPECT_EQ(L"\r\n", message.substr(message.size() - 2));

  char narrow[512];
  DWORD a = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), narrow, sizeof narrow, nullptr);
  // Widths are changed unit by unit here, so the comparison relies on a message of plain ASCII
  // characters.
  EXPECT_EQ(std::string(message.begin(), message.end()), std::string(narrow, a));

  wchar_t buffer[256];
  SetLastError(0);
  // A code without a message fails with its own error rather than giving an empty text.
  EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 0x2FFFFFFF,
                               MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 256, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError());
}

TEST(LocalMemory, ZeroedBlocksSizesAndGrowth) {
  HLOCAL block = LocalAlloc(LPTR, 16);
  ASSERT_NE(nullptr, block);
  // A fixed block's handle is its address, so it can be cast to a byte pointer below.
  EXPECT_EQ(16u, LocalSize(block));
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, bytes[i]);
  // The fill separates old bytes from new ones after growth: index 15 must still be x and index 16
  // must be zero.
  std::memset(block, 'x', 16);
  // The moveable flag lets the block change its address, so after success only grown may be used.
  HLOCAL grown = LocalReAlloc(block, 64, LMEM_MOVEABLE | LMEM_ZEROINIT);
  ASSERT_NE(nullptr, grown);
  EXPECT_LE(64u, LocalSize(grown));
  bytes = static_cast<const unsigned char*>(grown);
  EXPECT_EQ('x', bytes[15]);
  EXPECT_EQ(0, bytes[16]);
  EXPECT_EQ(nullptr, LocalFree(grown));
}

TEST(CaseMapping, CharUpperAndLower) {
  wchar_t text[] = {L'a', 0x00E9, 0x00FF, 0x03C3, 0x00DF, L'Z', 0};
  // The text is changed in place and keeps its length. The third character shows that a capital
  // can lie outside Latin-1: 0x00FF becomes 0x0178.
  CharUpperW(text);
  EXPECT_EQ(L'A', text[0]);
  EXPECT_EQ(0x00C9, static_cast<int>(text[1]));
  EXPECT_EQ(0x0178, static_cast<int>(text[2]));
  EXPECT_EQ(0x03A3, static_cast<int>(text[3]));
  EXPECT_EQ(0x00DF, static_cast<int>(text[4])); // no single-unit capital
  // A pointer with a zero high word is a single character.
  LPWSTR one = CharLowerW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(L'Q')));
  EXPECT_EQ(static_cast<UINT_PTR>(L'q'), reinterpret_cast<UINT_PTR>(one));
  EXPECT_EQ(3, lstrlenW(L"abc"));
  // Null counts as an empty string.
  EXPECT_EQ(0, lstrlenW(nullptr));
}

TEST(CaseMapping, NtdllUpcase) {
  // The function is looked up at run time, so this type must repeat its calling convention as well
  // as its parameters.
  typedef WCHAR(NTAPI * Upcase)(WCHAR);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  ASSERT_NE(nullptr, ntdll);
  Upcase upcase = reinterpret_cast<Upcase>(GetProcAddress(ntdll, "RtlUpcaseUnicodeChar"));
  ASSERT_NE(nullptr, upcase);
  EXPECT_EQ(L'A', upcase(L'a'));
  EXPECT_EQ(0x0410, static_cast<int>(upcase(0x0430))); // Cyrillic a
  EXPECT_EQ(L'1', upcase(L'1'));
}
