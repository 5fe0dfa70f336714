// The option parser of the commands (getopt, getopt_long and their globals), the same on both builds.
//
// It never reorders its words: the first operand ends option parsing, and so does "--" (which is
// consumed). It prints nothing; an unknown option gives '?', a missing argument ':' when the
// option string begins with ':' and '?' otherwise, with the option in optopt. Setting optind to 0
// always starts a new parse; so does moving optind elsewhere than the last call left it, or
// passing another argument vector (setting 1 where a cluster such as "-rf" of the same vector
// was left half read goes on with that cluster).
//
// The names live in a namespace of their own so that the C library's parser is never picked up.
// Do not include <getopt.h> in a file that uses this header: it defines no_argument & co. as macros.
#pragma once

namespace vgetopt {

extern char* optarg;
extern int optind;
// Kept for callers that set it; nothing is ever printed.
extern int opterr;
extern int optopt;

inline constexpr int no_argument = 0;
inline constexpr int required_argument = 1;
inline constexpr int optional_argument = 2;

struct option {
  const char* name;
  int has_arg;
  // Null: getopt_long returns val; otherwise *flag := val and getopt_long returns 0.
  int* flag;
  int val;
};

int getopt(int argc, char* const argv[], const char* optstring);
// Long options are "--name", "--name=value" or "--name value"; an unambiguous prefix of a name is
// accepted. The long options end with an element whose name is null.
int getopt_long(int argc, char* const argv[], const char* optstring, const option* longopts, int* longindex);

} // namespace vgetopt
