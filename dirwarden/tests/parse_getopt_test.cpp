// The option parser: no reordering, the '?' and ':' answers with optopt, arguments in the same or
// the next word, long options with their values, and a new parse after optind is set again.
#include <gtest/gtest.h>

#include "base/runtime/getopt.h"

#include <string>
#include <vector>

namespace {

using vgetopt::no_argument;
using vgetopt::optional_argument;
using vgetopt::required_argument;

struct Argv {
  std::vector<std::string> text;
  std::vector<char*> pointers;
  explicit Argv(std::vector<std::string> words) : text(std::move(words)) {
    for (std::string& w : text) pointers.push_back(w.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(text.size()); }
  char** argv() { return pointers.data(); }
};

// Every result as text: the letter, "?x"/":x" with optopt, "=arg" after an argument; then the
// index where the options ended.
std::string trace(Argv& a, const char* optstring, const vgetopt::option* longopts = nullptr) {
  std::string out;
  vgetopt::optind = 0;
  for (int c; (c = longopts ? vgetopt::getopt_long(a.argc(), a.argv(), optstring, longopts, nullptr)
                            : vgetopt::getopt(a.argc(), a.argv(), optstring)) != -1;) {
    if (c == '?' || c == ':') {
      out += static_cast<char>(c);
      out += vgetopt::optopt != 0 ? static_cast<char>(vgetopt::optopt) : '0';
    } else {
      out += static_cast<char>(c);
    }
    if (vgetopt::optarg != nullptr) out += "=" + std::string(vgetopt::optarg);
    out += ' ';
  }
  return out + "| " + std::to_string(vgetopt::optind);
}

} // namespace

TEST(ParseGetopt, ShortOptionsStopAtTheFirstOperandOrDoubleDash) {
  struct Case {
    std::vector<std::string> words;
    const char* optstring;
    const char* expected;
  };
  const Case cases[] = {
      {{"cp", "-rf", "-l", "a", "b"}, "rRfl", "r f l | 3"},
      // No reordering: an option after an operand is an operand.
      {{"cp", "a", "-r", "b"}, "rRfl", "| 1"},
      {{"cp", "-r", "--", "-f", "b"}, "rRfl", "r | 3"},
      {{"cp", "-", "-r"}, "rRfl", "| 1"},
      {{"cp"}, "rRfl", "| 1"},
      // Arguments: rest of the word, else the next word, even one that looks like an option.
      {{"mkdir", "-m755", "-p", "d"}, "pm:", "m=755 p | 3"},
      {{"mkdir", "-pm", "755", "d"}, "pm:", "p m=755 | 3"},
      {{"mkdir", "-m", "-p", "d"}, "pm:", "m=-p | 3"},
      // Unknown letters and missing arguments, with and without the leading ':'.
      {{"cp", "-rxf", "a"}, "rRfl", "r ?x f | 2"},
      {{"cp", "-:", "a"}, "rRfl", "?: | 2"},
      {{"mkdir", "-m"}, "pm:", "?m | 2"},
      {{"mkdir", "-m"}, ":pm:", ":m | 2"},
      {{"mkdir", "-pm"}, ":pm:", "p :m | 2"},
      // A doubled colon: the argument only from the same word.
      {{"x", "-o", "v"}, "o::", "o | 2"},
      {{"x", "-ov", "w"}, "o::", "o=v | 2"},
      // Without long options "--name" is a cluster of letters.
      {{"x", "--force"}, "f", "?- f ?o ?r ?c ?e | 2"},
  };
  for (const Case& c : cases) {
    Argv a(c.words);
    EXPECT_EQ(c.expected, trace(a, c.optstring)) << c.words.size() << " " << c.optstring;
  }
}

TEST(ParseGetopt, LongOptionsByNameOrUnambiguousPrefix) {
  int flag = 0;
  const vgetopt::option longopts[] = {{"recursive", no_argument, nullptr, 'r'},
                                      {"recursive", no_argument, nullptr, 'R'},
                                      {"reference", required_argument, nullptr, 'e'},
                                      {"no-create", no_argument, nullptr, 'c'},
                                      {"colour", optional_argument, nullptr, 'k'},
                                      {"color", no_argument, &flag, 'K'},
                                      {nullptr, 0, nullptr, 0}};
  struct Case {
    std::vector<std::string> words;
    const char* optstring;
    const char* expected;
  };
  const Case cases[] = {
      // The first of two entries of one name wins, also for a prefix of it.
      {{"x", "--recursive", "--recu", "a"}, "rc", "r r | 3"},
      {{"x", "--no", "-c", "a"}, "rc", "c c | 3"},
      {{"x", "--reference=f", "--reference", "g", "a"}, "", "e=f e=g | 4"},
      {{"x", "--reference=", "a"}, "", "e= | 2"},
      {{"x", "--ref", "g", "a"}, "", "e=g | 3"},
      {{"x", "--reference"}, "", "?e | 2"},
      {{"x", "--reference"}, ":", ":e | 2"},
      // A value for an option without one, an unknown name, an ambiguous prefix ("re", "col").
      {{"x", "--no-create=1", "a"}, "", "?c | 2"},
      {{"x", "--nothing", "a"}, "", "?0 | 2"},
      {{"x", "--re", "a"}, "", "?0 | 2"},
      {{"x", "--col", "a"}, "", "?0 | 2"},
      {{"x", "--colour", "v"}, "", "k | 2"},
      {{"x", "--colour=v"}, "", "k=v | 2"},
      {{"x", "--color"}, "", "\x01 | 2"},
      {{"x", "--", "--recursive"}, "", "| 2"},
  };
  for (const Case& c : cases) {
    flag = 0;
    Argv a(c.words);
    std::string got = trace(a, c.optstring, longopts);
    // A flag entry answers 0 (shown as \x01 here) and sets its variable.
    if (!got.empty() && got[0] == '\0') got[0] = '\x01';
    EXPECT_EQ(c.expected, got) << c.words[1];
    if (c.words[1] == "--color") {
      EXPECT_EQ('K', flag);
    }
  }
}

TEST(ParseGetopt, LongIndexNamesTheMatchedEntry) {
  const vgetopt::option longopts[] = {
      {"alpha", no_argument, nullptr, 'a'}, {"beta", no_argument, nullptr, 'b'}, {nullptr, 0, nullptr, 0}};
  Argv a({"x", "--be"});
  int index = -1;
  vgetopt::optind = 0;
  EXPECT_EQ('b', vgetopt::getopt_long(a.argc(), a.argv(), "", longopts, &index));
  EXPECT_EQ(1, index);
  EXPECT_EQ(-1, vgetopt::getopt_long(a.argc(), a.argv(), "", longopts, &index));
}

// A parse left in the middle of a cluster must not leak its letters into the next one.
TEST(ParseGetopt, SettingOptindAgainStartsANewParse) {
  Argv first({"rm", "-rx", "a"});
  vgetopt::optind = 0;
  EXPECT_EQ('r', vgetopt::getopt(first.argc(), first.argv(), "r"));
  EXPECT_EQ(1, vgetopt::optind);

  // The same vector again from optind 0: from its start.
  vgetopt::optind = 0;
  EXPECT_EQ('r', vgetopt::getopt(first.argc(), first.argv(), "r"));

  // Another vector with optind 1.
  Argv second({"cp", "-f", "b"});
  vgetopt::optind = 1;
  EXPECT_EQ('f', vgetopt::getopt(second.argc(), second.argv(), "f"));
  EXPECT_EQ(-1, vgetopt::getopt(second.argc(), second.argv(), "f"));
  EXPECT_EQ(2, vgetopt::optind);

  // The same vector, finished, read again from optind 1.
  vgetopt::optind = 1;
  EXPECT_EQ('f', vgetopt::getopt(second.argc(), second.argv(), "f"));

  // optind moved past a half-read cluster: the next word is read.
  Argv third({"x", "-ab", "-c"});
  vgetopt::optind = 0;
  EXPECT_EQ('a', vgetopt::getopt(third.argc(), third.argv(), "abc"));
  vgetopt::optind = 2;
  EXPECT_EQ('c', vgetopt::getopt(third.argc(), third.argv(), "abc"));
  EXPECT_EQ(-1, vgetopt::getopt(third.argc(), third.argv(), "abc"));
}
