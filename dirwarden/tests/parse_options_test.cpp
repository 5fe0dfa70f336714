// The parses of the option commands: the fields they fill, the operand counts they take, the
// options they refuse, and the dates and reference file of "touch".
#include "dirwarden/tests/parsefixture.h"

#include "dirwarden/commands/catcommand.h"
#include "dirwarden/commands/cpcommand.h"
#include "dirwarden/commands/filecommand.h"
#include "dirwarden/commands/mkdircommand.h"
#include "dirwarden/commands/mvcommand.h"
#include "dirwarden/commands/posixtime.h"
#include "dirwarden/commands/rmcommand.h"
#include "dirwarden/commands/rmdircommand.h"
#include "dirwarden/commands/touchcommand.h"

#include <chrono>

using parsetest::failure;
using parsetest::parse;
using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;
using Operands = std::vector<std::wstring>;

namespace {

// A character that Windows-1252 cannot hold: operands come from the wide words.
const std::wstring kWide = L"\x0416\x0443\x043A.txt";

} // namespace

TEST(ParseOptions, CpTakesItsOptionsAndExactlyOnePair) {
  struct Case {
    std::vector<std::wstring> words;
    bool accepted;
    // Refused cases leave these out; they become false and are not read.
    bool recursive, force, link;
  };
  const Case cases[] = {
      {{L"-rf", L"a", L"b"}, true, true, true, false},
      {{L"-R", L"--link", L"a", L"b"}, true, true, false, true},
      {{L"--recursive", L"--force", L"-l", L"a", L"b"}, true, true, true, true},
      {{L"a", L"b"}, true, false, false, false},
      {{L"a"}, false},
      {{L"-r", L"a", L"b", L"c"}, false},
      {{L"-x", L"a", L"b"}, false},
      {{L"--help", L"a", L"b"}, false},
      // A letter the ANSI code page cannot hold reaches the parser as '?', which is no option.
      {{L"-\x0416", L"a", L"b"}, false},
      // No reordering: "-r" after the first operand is a third operand.
      {{L"a", L"-r", L"b"}, false},
  };
  for (const Case& c : cases) {
    CpCommand cp;
    // A mismatch ends the test here, so the fields below are read only after a parse that was
    // accepted as expected.
    ASSERT_EQ(c.accepted, parse(cp, c.words)) << c.words[0];
    if (!c.accepted) continue;
    EXPECT_EQ(c.recursive, cp.recursive) << c.words[0];
    EXPECT_EQ(c.force, cp.force) << c.words[0];
    EXPECT_EQ(c.link, cp.link) << c.words[0];
    EXPECT_EQ((Pairs{{L"a", L"b"}}), cp.pairs) << c.words[0];
  }
  CpCommand dashes;
  // After "--" the word "-r" is an operand, so it becomes the first half of the pair and recursive
  // stays false. The wide name must arrive unchanged, which a trip through the narrow option words
  // would not allow.
  ASSERT_TRUE(parse(dashes, {L"-f", L"--", L"-r", kWide}));
  EXPECT_TRUE(dashes.force);
  EXPECT_FALSE(dashes.recursive);
  EXPECT_EQ((Pairs{{L"-r", kWide}}), dashes.pairs);
}

TEST(ParseOptions, MvTakesForceAndExactlyOnePair) {
  // The first element spells out its type so that the list's element type can be deduced; the bare
  // braces after it could not supply one.
  for (const auto& words : {std::vector<std::wstring>{L"-f", L"a", L"b"}, {L"--force", L"a", L"b"}}) {
    MvCommand mv;
    ASSERT_TRUE(parse(mv, words));
    EXPECT_TRUE(mv.force);
    EXPECT_EQ((Pairs{{L"a", L"b"}}), mv.pairs);
  }
  // Too few operands, too many, an option that cp takes but mv does not, and an option with no
  // operand at all.
  for (const auto& words : {std::vector<std::wstring>{L"a"}, {L"-f", L"a", L"b", L"c"}, {L"-r", L"a", L"b"}, {L"-f"}}) {
    MvCommand mv;
    EXPECT_FALSE(parse(mv, words)) << words.size();
  }
}

TEST(ParseOptions, RmKeepsEveryOperandInOrder) {
  RmCommand rm;
  ASSERT_TRUE(parse(rm, {L"-rRfd", L"--recursive", L"--directory", L"--force", L"c", kWide, L"a"}));
  // The operands are neither sorted nor regrouped: "c" stays ahead of "a", with the wide name
  // between them.
  EXPECT_EQ((Operands{L"c", kWide, L"a"}), rm.operands);
  // Options alone are not enough, and "--recurse-not" is no abbreviation of "--recursive", since
  // it departs from that name after "recurs".
  for (const auto& words : {std::vector<std::wstring>{L"-rf"}, {L"-x", L"a"}, {L"--recurse-not", L"a"}}) {
    RmCommand refused;
    EXPECT_FALSE(parse(refused, words)) << words[0];
  }
}

TEST(ParseOptions, SingleOperandCommands) {
  struct Case {
    const char* command;
    std::vector<std::wstring> words;
    bool accepted;
    // Left false for file and cat, whose branches below do not set the local it is compared with.
    bool parents; // mkdir and rmdir
  };
  // The operand count is taken after option arguments are consumed: in "-m 755 d" the 755 belongs
  // to -m and d is the single operand. A lone "-m" fails for want of its argument.
  const Case cases[] = {
      {"mkdir", {L"d"}, true, false},
      {"mkdir", {L"-p", L"d"}, true, true},
      // The mode is taken and ignored, in either form.
      {"mkdir", {L"-m", L"755", L"d"}, true, false},
      {"mkdir", {L"-m755", L"-p", L"d"}, true, true},
      // The usage shows several folders; one only is taken.
      {"mkdir", {L"d", L"e"}, false},
      {"mkdir", {L"-m"}, false},
      {"mkdir", {L"-x", L"d"}, false},
      {"rmdir", {L"-p", L"d"}, true, true},
      {"rmdir", {L"d", L"e"}, false},
      {"rmdir", {L"-m", L"7", L"d"}, false},
      {"file", {L"-L", L"d"}, true},
      {"file", {L"d", L"e"}, false},
      {"file", {L"-p", L"d"}, false},
      // "-h" is ignored; "--help" answers a letter cat does not take.
      {"cat", {L"-h", L"d"}, true},
      {"cat", {L"--help"}, false},
      {"cat", {L"--help", L"d"}, false},
      {"cat", {L"d", L"e"}, false},
      {"cat", {L"--", L"d"}, true},
  };
  for (const Case& c : cases) {
    // Names the command and its word count in each failure of this round, since the assertions
    // below are shared by all four commands.
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.words.size()));
    // A std::string makes the comparisons below compare text; with the bare const char* they would
    // compare addresses.
    const std::string word = c.command;
    Operands operands;
    bool parents = false;
    bool accepted = false;
    // The commands are separate types, so each branch copies its results into the common locals
    // before its command object goes out of scope.
    if (word == "mkdir") {
      MkdirCommand command;
      accepted = parse(command, c.words);
      operands = command.operands;
      parents = command.parents;
    } else if (word == "rmdir") {
      RmdirCommand command;
      accepted = parse(command, c.words);
      operands = command.operands;
      parents = command.parents;
    } else if (word == "file") {
      FileCommand command;
      accepted = parse(command, c.words);
      operands = command.operands;
    } else {
      // This branch takes every name not tested above, so a new command in the table needs a
      // branch of its own or it is parsed as cat.
      CatCommand command;
      accepted = parse(command, c.words);
      operands = command.operands;
    }
    ASSERT_EQ(c.accepted, accepted);
    if (!accepted) continue;
    EXPECT_EQ(Operands{L"d"}, operands);
    EXPECT_EQ(c.parents, parents);
  }
  CatCommand wide;
  ASSERT_TRUE(parse(wide, {kWide}));
  EXPECT_EQ(Operands{kWide}, wide.operands);
}

namespace {

// Wall-clock fields. A year of 0 in the tables stands for the current year and must be replaced
// before expectLocal, which does plain calendar arithmetic on it.
struct LocalTime {
  int year, month, day, hour, minute, second;
};

// The year is taken from local time because a stamp without a year is local too. At 23:30 UTC on
// 31 December, a zone one hour ahead is already in the next year.
int thisYear() {
  FILETIME utc, local;
  SYSTEMTIME now{};
  GetSystemTimeAsFileTime(&utc);
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &now);
  return now.wYear;
}

// The stamp of a local time is its wall-clock seconds plus the zone's bias, and one hour less
// where daylight time is in force.
void expectLocal(std::int64_t stamp, LocalTime expected, const std::wstring& text) {
  using namespace std::chrono;
  const std::string where(text.begin(), text.end());
  // -1 is the parser's refusal. Stopping here keeps it from being compared as if it were a time.
  ASSERT_NE(-1, stamp) << where;
  const std::int64_t days = sys_days(year{expected.year} / month{static_cast<unsigned>(expected.month)} /
                                     day{static_cast<unsigned>(expected.day)})
                                .time_since_epoch()
                                .count();
  // For 2001-02-03 04:05:00 the day count from 1970-01-01 is 11356, so this gives 11356 * 86400 +
  // 14700 = 981173100, before any zone correction.
  const std::int64_t wall = days * 86400 + expected.hour * 3600 + expected.minute * 60 + expected.second;
  TIME_ZONE_INFORMATION zone{};
  ASSERT_NE(TIME_ZONE_ID_INVALID, GetTimeZoneInformation(&zone));
  // Biases are minutes to add to local time to reach UTC. With Bias -60 and StandardBias 0, the
  // result is wall - 3600. StandardBias counts only when the zone has a changeover date, which a
  // nonzero wMonth shows.
  const std::int64_t standard =
      wall + zone.Bias * 60LL + (zone.StandardDate.wMonth != 0 ? zone.StandardBias * 60LL : 0);
  // With Bias -60 and DaylightBias -60 this is wall - 7200, one hour earlier than the standard
  // result.
  const std::int64_t daylight = wall + zone.Bias * 60LL + zone.DaylightBias * 60LL;
  // Whether daylight time applied on the date is not worked out here, so either result is
  // accepted.
  if (stamp != standard) {
    EXPECT_EQ(daylight, stamp) << where;
  }
}

// The form of -t: an optional year in front, with or without its century, and optional seconds
// after a dot.
constexpr int kTouchT = PosixTimeLeadingYear | PosixTimeCentury | PosixTimeSeconds;
// The form of the date operand: a two-digit year at the end, with no century and no seconds.
constexpr int kObsolete = PosixTimeTrailingYear;

} // namespace

TEST(ParsePosixTime, AcceptedStampsAreLocalTimes) {
  struct Case {
    const wchar_t* text;
    int flags;
    LocalTime expected; // year 0: the current year
  };
  // The digit count tells the parts apart: 8 digits have no year, 10 a two-digit one, 12 a full
  // one. The flags decide where it stands, so 0102030405 is 3 February 2001 for kTouchT and 2
  // January 2005 for kObsolete. In the rollover case, 30 February 2001 is two days past the 28th,
  // hence 2 March.
  const Case cases[] = {
      {L"0102030405", kTouchT, {2001, 2, 3, 4, 5, 0}},
      {L"200102030405.06", kTouchT, {2001, 2, 3, 4, 5, 6}},
      {L"01020304", kTouchT, {0, 1, 2, 3, 4, 0}},
      {L"01020304.59", kTouchT, {0, 1, 2, 3, 4, 59}},
      // Two-digit years: 69 to 99 in the 1900s (only 1970 on is a time), 0 to 68 in the 2000s.
      {L"7001020000", kTouchT, {1970, 1, 2, 0, 0, 0}},
      {L"9912312359", kTouchT, {1999, 12, 31, 23, 59, 0}},
      {L"6812312359", kTouchT, {2068, 12, 31, 23, 59, 0}},
      // A day past the month's end and seconds 60 and 61 roll over.
      {L"0102300000", kTouchT, {2001, 3, 2, 0, 0, 0}},
      {L"0112312359.61", kTouchT, {2002, 1, 1, 0, 0, 1}},
      // The obsolete operand MMDDhhmm[YY].
      {L"0102030405", kObsolete, {2005, 1, 2, 3, 4, 0}},
      {L"01020304", kObsolete, {0, 1, 2, 3, 4, 0}},
      {L"010203042005", kObsolete | PosixTimeCentury, {2005, 1, 2, 3, 4, 0}},
  };
  for (const Case& c : cases) {
    LocalTime expected = c.expected;
    if (expected.year == 0) expected.year = thisYear();
    expectLocal(parsePosixTime(c.text, c.flags), expected, c.text);
  }
}

TEST(ParsePosixTime, RefusedStamps) {
  struct Case {
    const wchar_t* text;
    int flags;
  };
  // Several entries have a valid length and fail on content alone: "-102030405" has ten
  // characters, but the sign is no digit. Hour 24, minute 60 and second 62 are each one past the
  // limit.
  const Case cases[] = {
      {L"", kTouchT},
      {L"010203", kTouchT},
      {L"010203040", kTouchT},
      {L"01020304050607", kTouchT},
      {L"0102030a05", kTouchT},
      {L"-102030405", kTouchT},
      {L"\xFF10\xFF11\xFF10\xFF12\xFF10\xFF13\xFF10\xFF14", kTouchT}, // full-width digits
      // Field ranges.
      {L"13020304", kTouchT},
      {L"01000405", kTouchT},
      {L"01320405", kTouchT},
      {L"0101012400", kTouchT},
      {L"0101010060", kTouchT},
      {L"0101010000.62", kTouchT},
      // Seconds: exactly two digits, and only where they are allowed.
      {L"0102030405.6", kTouchT},
      {L"0102030405.061", kTouchT},
      {L"0102030405.", kTouchT},
      {L"0102030405.x6", kTouchT},
      {L"0102030405.06", kObsolete},
      // A century only with its flag, and never before 1900.
      {L"200102030405", PosixTimeLeadingYear | PosixTimeSeconds},
      {L"010203042005", kObsolete},
      {L"180002030405", kTouchT},
      // Before 1970, and past the last day the conversion takes.
      {L"190102030405", kTouchT},
      {L"6906010000", kTouchT},
      {L"300101010000", kTouchT},
      // A year where the flags allow none.
      {L"0102030405", 0},
  };
  for (const Case& c : cases) {
    const std::wstring text(c.text);
    // -1 cannot be mistaken for the second before 1970, because times before 1970 are refused as
    // well.
    EXPECT_EQ(-1, parsePosixTime(text, c.flags)) << std::string(text.begin(), text.end()) << " " << c.flags;
  }
}

TEST(ParseOptions, TouchOptionsAndDates) {
  {
    TouchCommand touch;
    // Before a parse, and after one without a date, the stamp is -1.
    EXPECT_EQ(-1, touch.stamp);
    ASSERT_TRUE(parse(touch, {L"-a", L"-m", L"-c", L"-f", kWide}));
    // The two letters combine as bits: -m alone gives 1 in the next block, and -a with -m gives 3.
    // The -f here is accepted as well.
    EXPECT_EQ(3, touch.times);
    EXPECT_TRUE(touch.noCreate);
    EXPECT_EQ(-1, touch.stamp);
    EXPECT_EQ(Operands{kWide}, touch.operands);
  }
  {
    TouchCommand touch;
    ASSERT_TRUE(parse(touch, {L"-m", L"--no-create", L"f"}));
    EXPECT_EQ(1, touch.times);
    EXPECT_TRUE(touch.noCreate);
  }
  struct Stamp {
    std::vector<std::wstring> words;
    LocalTime expected;
  };
  // A date comes either from -t, in the same or the next word, or from the first word after "--"
  // when a file follows it. The two sources use different layouts, so the same ten digits give
  // 2001 in the first entry and 2005 in the third.
  const Stamp stamps[] = {
      {{L"-t", L"0102030405", L"f"}, {2001, 2, 3, 4, 5, 0}},
      {{L"-t200102030405.06", L"f"}, {2001, 2, 3, 4, 5, 6}},
      {{L"--", L"0102030405", L"f"}, {2005, 1, 2, 3, 4, 0}},
      {{L"-a", L"--", L"01020304", L"f"}, {0, 1, 2, 3, 4, 0}},
  };
  for (const Stamp& s : stamps) {
    TouchCommand touch;
    ASSERT_TRUE(parse(touch, s.words)) << s.words.size();
    LocalTime expected = s.expected;
    if (expected.year == 0) expected.year = thisYear();
    // The word passed last only labels a failure; for the joined -t form it is the file name.
    expectLocal(touch.stamp, expected, s.words[1]);
    EXPECT_EQ(Operands{L"f"}, touch.operands);
  }
  // With -t the word after "--" is the file, and a second one is refused.
  {
    TouchCommand touch;
    // Since -t has already set the stamp, both words after "--" count as files, and touch takes
    // only one.
    EXPECT_FALSE(parse(touch, {L"-t", L"0102030405", L"--", L"0102030405", L"f"}));
    TouchCommand one;
    ASSERT_TRUE(parse(one, {L"-t", L"0102030405", L"--", L"0102030405"}));
    EXPECT_EQ(Operands{L"0102030405"}, one.operands);
  }
  // Without "--" a date operand is a second file; a lone date after "--" is the file.
  for (const auto& words : {std::vector<std::wstring>{L"0102030405", L"f"},
                            {L"f", L"g"},
                            {L"-d", L"x", L"f"},
                            {L"--date=0102030405", L"f"},
                            {L"-t"},
                            {L"-r"},
                            {L"--reference"}}) {
    TouchCommand touch;
    // Wrong usage makes parse answer false, whereas a malformed date raises, as
    // TouchRaisesForBadDates checks.
    EXPECT_FALSE(parse(touch, words)) << words[0];
  }
  TouchCommand lone;
  // With nothing after it, the date-like word must be the file, or there would be no operand; the
  // stamp therefore stays -1.
  ASSERT_TRUE(parse(lone, {L"--", L"0102030405"}));
  EXPECT_EQ(-1, lone.stamp);
  EXPECT_EQ(Operands{L"0102030405"}, lone.operands);
}

TEST(ParseOptions, TouchRaisesForBadDates) {
  struct Case {
    std::vector<std::wstring> words;
    const char* text;
  };
  // The last two would be readable for -t or with the century flag, but the operand form takes
  // neither twelve digits nor seconds. They raise and are not taken as file names.
  const Case cases[] = {
      {{L"-t", L"13020304", L"f"}, "Invalid date format (13020304)"},
      {{L"-t", L"0102030405.6", L"f"}, "Invalid date format (0102030405.6)"},
      {{L"-t", L"190102030405", L"f"}, "Invalid date format (190102030405)"},
      {{L"--", L"010203040506", L"f"}, "Invalid date format (010203040506)"},
      {{L"--", L"0102030405.06", L"f"}, "Invalid date format (0102030405.06)"},
  };
  for (const Case& c : cases) {
    TouchCommand touch;
    // The message quotes the date as it was typed, so the case's text can be compared whole.
    EXPECT_EQ(c.text, failure([&] { parse(touch, c.words); }));
  }
}

TEST(ParseOptions, TouchReferenceMustExist) {
  wchar_t folder[MAX_PATH];
  // The current folder surely exists, so no file has to be made; it also shows that a folder may
  // serve as the reference.
  ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, folder));
  TouchCommand touch;
  ASSERT_TRUE(parse(touch, {std::wstring(L"--reference=") + folder, L"f"}));
  EXPECT_EQ(folder, touch.reference);

  TouchCommand missing;
  // The missing reference is reported by the parse itself, before the command is run on "f". The
  // relative name must not exist in the folder the tests run from.
  EXPECT_EQ("The reference (no-such-reference.txt) is not exist", failure([&] {
              parse(missing, {L"-r", L"no-such-reference.txt", L"f"});
            }));
}
