// GetCommandLineW: what the entry adapter recorded, or, for a process that did not start
// through it, the command line rebuilt from /proc/self/cmdline with the same quoting.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace winsim {
void recordCommandLine(int argc, char** argv);
const std::wstring& recordedCommandLine();
} // namespace winsim

namespace {

std::wstring fromProc() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  if (!winsim::recordedCommandLine().empty()) return winsim::recordedCommandLine();
  winsim::recordCommandLine(static_cast<int>(argv.size()), argv.data());
  return winsim::recordedCommandLine();
}

} // namespace

extern "C" LPWSTR WINAPI GetCommandLineW() {
  static std::wstring line = winsim::recordedCommandLine().empty() ? fromProc() : winsim::recordedCommandLine();
  return line.data();
}
