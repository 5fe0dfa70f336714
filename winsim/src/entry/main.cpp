// Linux entry adapter: programs of the system are written with wmain, as on Windows. The narrow
// arguments (UTF-8) become UTF-16 wide strings, and the command line is recorded for
// GetCommandLineW.
#include <windows.h>

#include "core/text.h"

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv);

namespace winsim {
void recordCommandLine(int argc, char** argv);
}

int main(int argc, char** argv) {
  winsim::recordCommandLine(argc, argv);
  std::vector<std::wstring> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(winsim::utf8ToUtf16(argv[i]));
  std::vector<wchar_t*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return wmain(argc, pointers.data());
}
