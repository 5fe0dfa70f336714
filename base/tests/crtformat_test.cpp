// The formatter's Windows runtime rules, in both widths.
#include "base/runtime/crtformat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The result is built from the returned count, not up to a terminator, since output of exactly 512
// characters would have none. A negative count becomes a marker text, so a failure shows up in the
// comparison.
std::wstring wf(const wchar_t* format, ...) {
  wchar_t buffer[512];
  va_list args;
  va_start(args, format);
  int n = crt::vsnwprintf(buffer, 512, format, args);
  va_end(args);
  return n < 0 ? L"<failed>" : std::wstring(buffer, static_cast<std::size_t>(n));
}

// The narrow twin of wf, needed because %s and %S swap meaning with the width of the format.
std::string nf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = crt::vsnprintf(buffer, 512, format, args);
  va_end(args);
  return n < 0 ? "<failed>" : std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace

TEST(CrtFormat, StringWidthsFollowTheFormatsWidth) {
  EXPECT_EQ(L"[wide]", wf(L"[%s]", L"wide"));
  // A capital S takes a string of the other width than the format; the prefixes h, l and w fix the
  // width whatever the format is.
  EXPECT_EQ(L"[narrow]", wf(L"[%S]", "narrow"));
  EXPECT_EQ(L"[h][l][w]", wf(L"[%hs][%ls][%ws]", "h", L"l", L"w"));
  EXPECT_EQ("[narrow]", nf("[%s]", "narrow"));
  EXPECT_EQ("[wide]", nf("[%S]", L"wide"));
  EXPECT_EQ("[l][h]", nf("[%ls][%hs]", L"l", "h"));
  // The other width goes through the ANSI code page (Windows-1252).
  EXPECT_EQ(L"caf\u00e9 \u20ac", wf(L"%S", "caf\xE9 \x80"));
  // The last character has no place in Windows-1252 and becomes a question mark instead of failing
  // the call.
  EXPECT_EQ("caf\xE9 \x80 ?", nf("%S", L"caf\u00e9 \u20ac \u4e2d"));
  EXPECT_EQ(L"xy", wf(L"%c%C", L'x', 'y'));
  EXPECT_EQ("xy", nf("%c%C", 'x', L'y'));
  EXPECT_EQ(L"(null)", wf(L"%s", static_cast<const wchar_t*>(nullptr)));
  EXPECT_EQ("(null)", nf("%s", static_cast<const char*>(nullptr)));
}

TEST(CrtFormat, StringWidthAndPrecision) {
  EXPECT_EQ(L"[  abc][abc  ][ab]", wf(L"[%5s][%-5s][%.2s]", L"abc", L"abc", L"abc"));
  // The stars take the width first and then the precision: abc is cut to 2 characters and padded
  // to 5.
  EXPECT_EQ(L"[   ab]", wf(L"[%*.*s]", 5, 2, L"abc"));
  // A negative width from an argument means left alignment in its absolute width.
  EXPECT_EQ(L"[ab   ]", wf(L"[%*s]", -5, L"ab"));
  // A precision bounds the read: the argument need not be terminated.
  const wchar_t unterminated[3] = {L'a', L'b', L'c'};
  EXPECT_EQ(L"abc", wf(L"%.3s", unterminated));
}

TEST(CrtFormat, Integers) {
  struct Case {
    const wchar_t* format;
    long long value;
    const wchar_t* expected;
  };
  // Precision counts digits without the sign: %8.4d turns -42 into -0042, then pads it to 8. Zero
  // is special twice: %.0d prints nothing, and %#x leaves out the prefix.
  const Case cases[] = {
      {L"%d", -42, L"-42"},   {L"%5d", 42, L"   42"}, {L"%-5d|", 42, L"42   |"}, {L"%05d", -42, L"-0042"},
      {L"%+d", 42, L"+42"},   {L"% d", 42, L" 42"},   {L"%.4d", 42, L"0042"},    {L"%8.4d", -42, L"   -0042"},
      {L"%.0d", 0, L""},      {L"%x", 255, L"ff"},    {L"%X", 255, L"FF"},       {L"%#x", 255, L"0xff"},
      {L"%#X", 255, L"0XFF"}, {L"%#x", 0, L"0"},      {L"%o", 8, L"10"},         {L"%#o", 8, L"010"},
      {L"%u", 7, L"7"},       {L"%i", -7, L"-7"},
  };
  // The cast matters: these formats read an int from the argument list, while the table stores
  // long long.
  for (const Case& c : cases) EXPECT_EQ(c.expected, wf(c.format, static_cast<int>(c.value))) << c.format;
  // long is 32 bits: %ld, %lu and %lx read a 32-bit value on both builds.
  EXPECT_EQ(L"-1 4294967295 ffffffff", wf(L"%ld %lu %lx", static_cast<std::int32_t>(-1), 0xFFFFFFFFu, 0xFFFFFFFFu));
  EXPECT_EQ(L"-9000000000 18446744073709551615 FFFFFFFFFF",
            wf(L"%I64d %I64u %I64X", -9000000000LL, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFULL));
  EXPECT_EQ(L"123456789012 7", wf(L"%lld %I32d", 123456789012LL, 7));
  EXPECT_EQ(L"4096", wf(L"%Iu", static_cast<std::size_t>(4096)));
  // The value is cut to the named size before printing: 0xFFFF as a signed 16-bit number is -1,
  // and the low byte of 0x1FF is 255.
  EXPECT_EQ(L"-1 255", wf(L"%hd %hhu", 0xFFFF, 0x1FF));
  EXPECT_EQ("-42 0x2a", nf("%d %#x", -42, 42));
}

TEST(CrtFormat, PointersFloatsAndEscapes) {
  std::wstring pointer = wf(L"%p", reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xAB)));
  // Pointers print in capitals without a prefix, padded to their full size: 16 digits in a 64-bit
  // build, 8 in a 32-bit one.
  EXPECT_EQ(std::wstring(2 * sizeof(void*) - 2, L'0') + L"AB", pointer);
  EXPECT_EQ(L"1.500000 2.50 1.000000e+01 0.25", wf(L"%f %.2f %e %g", 1.5, 2.5, 10.0, 0.25));
  EXPECT_EQ(L"[  3.1]", wf(L"[%5.1f]", 3.14159));
  EXPECT_EQ(L"100% sure", wf(L"%d%% sure", 100));
  EXPECT_EQ("1.5", nf("%.1f", 1.5));
}

TEST(CrtFormat, CountRules) {
  wchar_t buffer[8];
  // Fits with room for the terminator.
  EXPECT_EQ(3, crt::snwprintf(buffer, 8, L"%s", L"abc"));
  EXPECT_EQ(L"abc", std::wstring(buffer));
  // Exactly the count: the length comes back, without a terminator.
  buffer[5] = L'#';
  EXPECT_EQ(5, crt::snwprintf(buffer, 5, L"%s", L"abcde"));
  EXPECT_EQ(L'#', buffer[5]);
  // Longer than the count.
  EXPECT_EQ(-1, crt::snwprintf(buffer, 4, L"%s", L"abcde"));
  char narrow[4];
  EXPECT_EQ(-1, crt::snprintf(narrow, 4, "%d", 12345));
  // Four digits fill the array completely, so it holds no terminator and just the count is
  // checked.
  EXPECT_EQ(4, crt::snprintf(narrow, 4, "%d", 1234));
}

TEST(CrtFormat, WritingThroughAnArgumentIsRefused) {
  int written = 0;
  wchar_t buffer[16];
  EXPECT_EQ(-1, crt::snwprintf(buffer, 16, L"ab%n", &written));
  // The target keeps its 0: the call fails at %n without storing the 2 characters counted so far.
  EXPECT_EQ(0, written);
}
