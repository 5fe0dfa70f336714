// directorySize and a VFileFinder walk over a tree of 100,000 files, beside `du -sb` and `find` on
// the same tree in the same run (the tree is made once in the machine's drive C:).
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/fs/filesize.h"
#include "base/fs/vfilefinder.h"

namespace {

// Measures a recursive size and a recursive folder walk against the matching shell commands over
// one shared tree. Each benchmark calls makeTree before its timed loop, so building the files is
// not part of the figure. The tree has two spellings, a host path for creation and the shell
// commands and a Windows path for the measured code, and both must name the same folder.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;

std::string hostTree() {
  const char* root = std::getenv("WINSIM_ROOT");
  return std::string(root != nullptr ? root : ".") + "/drives/c/fsbench";
}

const wchar_t* const kTree = L"C:\\fsbench";

// Made with host calls: entries without a stored descriptor read as what their parent gives them.
void makeTree() {
  const std::string tree = hostTree();
  const std::string done = tree + "/.complete";
  // The marker is written last, so an interrupted build leaves none and the next run deletes the
  // partial tree and starts again. After a change to the tree's layout, an old marker still keeps
  // the old tree.
  if (std::filesystem::exists(done)) return;
  std::filesystem::remove_all(tree);
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string dir = tree + "/d" + std::to_string(folder);
    std::filesystem::create_directories(dir);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      std::ofstream out(dir + "/file" + std::to_string(file) + ".txt", std::ios::binary);
      // Sizes run from 0 to 299 bytes: folder 99, file 999 gives (693 + 999) % 300 = 192.
      out << std::string(static_cast<std::size_t>((folder * 7 + file) % 300), 'x');
    }
  }
  std::ofstream(done) << "";
}

std::uint64_t walk(const std::wstring& folder) {
  std::uint64_t entries = 0;
  VFileFinder finder;
  for (bool found = finder.first(folder + L"\\*"); found; found = finder.next()) {
    const WIN32_FIND_DATAW& data = finder.data();
    const std::wstring name = data.cFileName;
    // Following "." would walk the same folder again without end, and ".." would climb out of the
    // tree.
    if (name == L"." || name == L"..") continue;
    ++entries;
    // A folder counts once itself, then its contents are added. Each level of the recursion has
    // its own finder, so the outer enumeration keeps its place.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) entries += walk(folder + L"\\" + name);
  }
  return entries;
}

void runCommand(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    // The time includes starting the shell as well as the command.
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
  }
}

void BM_directorySize(benchmark::State& state) {
  makeTree();
  std::uint64_t size = 0;
  for (auto _ : state) benchmark::DoNotOptimize(size = directorySize(kTree, true));
  // The counter shows the result of the last iteration.
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_duSb(benchmark::State& state) {
  makeTree();
  runCommand(state, "du -sb '" + hostTree() + "' > /dev/null");
}

void BM_finderWalk(benchmark::State& state) {
  makeTree();
  std::uint64_t entries = 0;
  for (auto _ : state) benchmark::DoNotOptimize(entries = walk(kTree));
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_find(benchmark::State& state) {
  makeTree();
  runCommand(state, "find '" + hostTree() + "' > /dev/null");
}

} // namespace

BENCHMARK(BM_directorySize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_duSb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_finderWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_find)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
