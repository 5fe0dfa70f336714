// The option parser: classic getopt without reordering, and getopt_long on top of it.
#include "base/runtime/getopt.h"

#include <cstring>

namespace vgetopt {

char* optarg = nullptr;
int optind = 1;
int opterr = 1;
int optopt = '?';

namespace {

// The rest of a cluster such as "-rf" after its first letters; null between words.
char* nextChar = nullptr;
// Where the last call left the parse: a caller that moves optind or passes another argument
// vector starts a new one, so no letters of an old cluster leak into it.
char* const* lastArgv = nullptr;
int lastOptind = -1;

bool sameOption(const option& a, const option& b) {
  return std::strcmp(a.name, b.name) == 0 || (a.has_arg == b.has_arg && a.flag == b.flag && a.val == b.val);
}

int longOption(int argc, char* const argv[], bool colon, const option* longopts, int* longindex) {
  char* name = argv[optind] + 2;
  char* equals = std::strchr(name, '=');
  const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - name) : std::strlen(name);
  ++optind;

  int found = -1;
  bool ambiguous = false;
  if (length != 0) {
    for (int i = 0; longopts[i].name != nullptr; ++i) {
      if (std::strncmp(longopts[i].name, name, length) != 0) continue;
      if (std::strlen(longopts[i].name) == length) {
        found = i;
        ambiguous = false;
        break;
      }
      if (found < 0) {
        found = i;
      } else if (!sameOption(longopts[found], longopts[i])) {
        ambiguous = true;
      }
    }
  }
  if (found < 0 || ambiguous) {
    optopt = 0;
    return '?';
  }

  const option& chosen = longopts[found];
  if (longindex != nullptr) *longindex = found;
  if (equals != nullptr) {
    if (chosen.has_arg == no_argument) {
      optopt = chosen.val;
      return '?';
    }
    optarg = equals + 1;
  } else if (chosen.has_arg == required_argument) {
    if (optind >= argc || argv[optind] == nullptr) {
      optopt = chosen.val;
      return colon ? ':' : '?';
    }
    optarg = argv[optind++];
  }
  if (chosen.flag != nullptr) {
    *chosen.flag = chosen.val;
    return 0;
  }
  return chosen.val;
}

int nextOption(int argc, char* const argv[], const char* optstring, const option* longopts, int* longindex) {
  if (*optstring == '+') ++optstring;
  const bool colon = *optstring == ':';
  if (colon) ++optstring;

  if (nextChar == nullptr || *nextChar == '\0') {
    nextChar = nullptr;
    if (optind >= argc || argv[optind] == nullptr) return -1;
    char* word = argv[optind];
    // The first operand ends the options; a lone "-" is an operand.
    if (word[0] != '-' || word[1] == '\0') return -1;
    if (word[1] == '-') {
      if (word[2] == '\0') {
        ++optind;
        return -1;
      }
      if (longopts != nullptr) return longOption(argc, argv, colon, longopts, longindex);
    }
    nextChar = word + 1;
  }

  const char letter = *nextChar++;
  const bool lastOfWord = *nextChar == '\0';
  const char* entry = letter == ':' ? nullptr : std::strchr(optstring, letter);
  if (entry == nullptr) {
    optopt = static_cast<unsigned char>(letter);
    if (lastOfWord) {
      ++optind;
      nextChar = nullptr;
    }
    return '?';
  }
  if (entry[1] != ':') {
    if (lastOfWord) {
      ++optind;
      nextChar = nullptr;
    }
    return static_cast<unsigned char>(letter);
  }

  // An argument: the rest of this word, else (unless it is optional) the next word.
  char* rest = nextChar;
  nextChar = nullptr;
  ++optind;
  if (!lastOfWord) {
    optarg = rest;
  } else if (entry[2] != ':') {
    if (optind >= argc || argv[optind] == nullptr) {
      optopt = static_cast<unsigned char>(letter);
      return colon ? ':' : '?';
    }
    optarg = argv[optind++];
  }
  return static_cast<unsigned char>(letter);
}

int parse(int argc, char* const argv[], const char* optstring, const option* longopts, int* longindex) {
  if (optind <= 0) {
    optind = 1;
    nextChar = nullptr;
  } else if (argv != lastArgv || optind != lastOptind) {
    nextChar = nullptr;
  }
  optarg = nullptr;
  const int result = nextOption(argc, argv, optstring, longopts, longindex);
  lastArgv = argv;
  lastOptind = optind;
  return result;
}

} // namespace

int getopt(int argc, char* const argv[], const char* optstring) {
  return parse(argc, argv, optstring, nullptr, nullptr);
}

int getopt_long(int argc, char* const argv[], const char* optstring, const option* longopts, int* longindex) {
  return parse(argc, argv, optstring, longopts, longindex);
}

} // namespace vgetopt
