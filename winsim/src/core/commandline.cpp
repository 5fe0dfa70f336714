// The process command line as GetCommandLineW gives it, built from argv with Windows quoting.
#include "core/kernel.h"
#include "core/text.h"

#include <mutex>
#include <string>

namespace winsim {
namespace {

std::wstring& commandLine() {
  static std::wstring* text = new std::wstring;
  return *text;
}

// Quotes one argument so that CommandLineToArgvW and the CRT give it back unchanged.
void appendQuoted(std::wstring& out, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    out += arg;
    return;
  }
  out.push_back(L'"');
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  out.push_back(L'"');
}

} // namespace

void recordCommandLine(int argc, char** argv) {
  std::wstring text;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) text.push_back(L' ');
    appendQuoted(text, utf8ToUtf16(argv[i]));
  }
  commandLine() = text;
}

const std::wstring& recordedCommandLine() { return commandLine(); }

} // namespace winsim
