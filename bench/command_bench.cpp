// Whole dirwarden runs (process start to exit, as "ROOT", the panel database connect included) on a
// tree of 100,000 files in a domain folder of the benchmark panel machine, each beside the coreutils
// command that does the same work on the same tree in the same run. Each timed run is one process;
// the copies, moves and removals get a fresh tree before each run, made outside the timing.
// Needs WINSIM_ROOT (the panel machine, its peers running) and DW_BENCH_DUMPS_HOST/DW_BENCH_DUMPS (an
// allowed folder on drive D:, on the host and as a Windows path).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Half of the files in the top folder (what "list" reads), half in 50 subfolders of 1,000.
constexpr int kTopFiles = 50000;
constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 1000;

std::string requiredEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

const std::string& machine() {
  static const std::string value = requiredEnv("WINSIM_ROOT");
  return value;
}

// The domain folder on the host and as dirwarden names it.
std::string hostDomain() {
  return machine() + "/drives/c/Inetpub/vhosts/bench.example";
}
const std::string kDomain = "C:\\Inetpub\\vhosts\\bench.example";

std::string hostPath(const std::string& name) {
  return hostDomain() + "/" + name;
}
std::string windowsPath(const std::string& name) {
  return kDomain + "\\" + name;
}

const std::string& hostDumps() {
  static const std::string value = requiredEnv("DW_BENCH_DUMPS_HOST");
  return value;
}
const std::string& windowsDumps() {
  static const std::string value = requiredEnv("DW_BENCH_DUMPS");
  return value;
}

struct Run {
  int exitCode = -1;
  double seconds = 0;
};

// One process, its output thrown away, timed from spawn to exit.
Run run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> text(args);
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  Run result;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A few sizes below one block, so that the tree stays small on disk but no two files read alike.
void writeFile(const std::string& path, int index) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(static_cast<std::size_t>((index * 37) % 1500), static_cast<char>('a' + index % 26));
}

// The master tree, made once with host calls and kept (its entries read their descriptors from the
// domain folder, as entries a panel unpacked behind the system's back do).
const std::string& masterTree() {
  static const std::string tree = [] {
    const std::string path = hostPath("master");
    const std::string done = hostDomain() + "/.master-complete";
    if (!fs::exists(done)) {
      fs::remove_all(path);
      fs::create_directories(path);
      for (int file = 0; file < kTopFiles; ++file) writeFile(path + "/page" + std::to_string(file) + ".html", file);
      for (int folder = 0; folder < kFolders; ++folder) {
        const std::string dir = path + "/dir" + std::to_string(folder);
        fs::create_directory(dir);
        for (int file = 0; file < kFilesPerFolder; ++file) {
          writeFile(dir + "/file" + std::to_string(file) + ".txt", folder * kFilesPerFolder + file);
        }
      }
      // NTFS gives an entry its short name when it is made; winsim gives a folder's names the first
      // time one is needed. One listing here, so that no timed run pays for that.
      if (run({DW_DIRWARDEN_EXE, "ROOT", "list", "both", windowsPath("master")}).exitCode != 0) {
        throw std::runtime_error("the master tree cannot be listed");
      }
      std::ofstream(done) << "";
    }
    return path;
  }();
  return tree;
}

// A command whose result a timed run depends on; a failure here ends the benchmark.
bool untimed(benchmark::State& state, const std::vector<std::string>& args) {
  if (run(args).exitCode == 0) return true;
  state.SkipWithError(("failed: " + args.front() + " " + args.back()).c_str());
  return false;
}

std::vector<std::string> dirwarden(std::vector<std::string> words) {
  words.insert(words.begin(), {DW_DIRWARDEN_EXE, "ROOT"});
  return words;
}

// Times one run; a run that fails, or whose check afterwards finds the work undone, ends the
// benchmark with an error instead of a figure.
bool timed(benchmark::State& state, const std::vector<std::string>& args, bool (*done)(const std::string&) = nullptr,
           const std::string& what = {}) {
  const Run result = run(args);
  if (result.exitCode != 0) {
    std::string line;
    for (const std::string& a : args) line += " " + a;
    state.SkipWithError(("exit code " + std::to_string(result.exitCode) + " of" + line).c_str());
    return false;
  }
  if (done != nullptr && !done(what)) {
    state.SkipWithError(("work not done: " + what).c_str());
    return false;
  }
  state.SetIterationTime(result.seconds);
  return true;
}

// A copy or move left the whole tree at its destination: the last file of the last subfolder and the
// last file of the top folder are there with their sizes.
bool completeCopy(const std::string& destination) {
  const int lastTop = kTopFiles - 1, lastFolder = kFolders - 1, lastFile = kFilesPerFolder - 1;
  const int lastIndex = lastFolder * kFilesPerFolder + lastFile;
  std::error_code ec;
  const std::string top = destination + "/page" + std::to_string(lastTop) + ".html";
  const std::string deep = destination + "/dir" + std::to_string(lastFolder) + "/file" + std::to_string(lastFile) + ".txt";
  return fs::file_size(top, ec) == static_cast<std::uintmax_t>((lastTop * 37) % 1500) &&
         fs::file_size(deep, ec) == static_cast<std::uintmax_t>((lastIndex * 37) % 1500);
}

bool gone(const std::string& path) {
  std::error_code ec;
  return !fs::exists(path, ec) && !ec;
}

bool sourceGoneAndCopied(const std::string& source) {
  return gone(source) && completeCopy(hostDumps() + "/moved");
}

// A fresh copy of the master tree for a run that changes its source.
bool freshTree(benchmark::State& state, const std::string& path) {
  fs::remove_all(path);
  return untimed(state, {"/bin/cp", "-a", masterTree(), path});
}

void BM_fileExists(benchmark::State& state) {
  masterTree();
  for (auto _ : state) {
    if (!timed(state, dirwarden({"file_exists", windowsPath("master\\dir0\\file0.txt")}))) break;
  }
}

void BM_true(benchmark::State& state) {
  for (auto _ : state) {
    if (!timed(state, {"/bin/true"})) break;
  }
}

void BM_listBoth(benchmark::State& state) {
  masterTree();
  for (auto _ : state) {
    if (!timed(state, dirwarden({"list", "both", windowsPath("master")}))) break;
  }
}

void BM_lsFl(benchmark::State& state) {
  for (auto _ : state) {
    if (!timed(state, {"/bin/ls", "-f", "-l", masterTree()})) break;
  }
}

void BM_size(benchmark::State& state) {
  masterTree();
  for (auto _ : state) {
    if (!timed(state, dirwarden({"size", windowsPath("master")}))) break;
  }
}

void BM_duSbRun(benchmark::State& state) {
  for (auto _ : state) {
    if (!timed(state, {"/usr/bin/du", "-sb", masterTree()})) break;
  }
}

void BM_cpR(benchmark::State& state) {
  masterTree();
  const std::string copy = hostPath("copy");
  fs::remove_all(copy);
  for (auto _ : state) {
    const bool ok = timed(state, dirwarden({"cp", "-r", windowsPath("master"), windowsPath("copy")}), completeCopy, copy);
    fs::remove_all(copy);
    if (!ok) break;
  }
}

void BM_cpA(benchmark::State& state) {
  const std::string copy = hostPath("copy");
  fs::remove_all(copy);
  for (auto _ : state) {
    const bool ok = timed(state, {"/bin/cp", "-a", masterTree(), copy}, completeCopy, copy);
    fs::remove_all(copy);
    if (!ok) break;
  }
}

void BM_mvAcrossVolumes(benchmark::State& state) {
  const std::string source = hostPath("moving");
  for (auto _ : state) {
    fs::remove_all(hostDumps() + "/moved");
    if (!freshTree(state, source)) break;
    const bool ok = timed(state, dirwarden({"mv", windowsPath("moving"), windowsDumps() + "\\moved"}),
                          sourceGoneAndCopied, source);
    if (!ok) break;
  }
  fs::remove_all(source);
  fs::remove_all(hostDumps() + "/moved");
}

void BM_cpAThenRmRf(benchmark::State& state) {
  const std::string source = hostPath("moving");
  const std::string target = hostDumps() + "/moved";
  for (auto _ : state) {
    fs::remove_all(target);
    if (!freshTree(state, source)) break;
    const std::string script = "/bin/cp -a '" + source + "' '" + target + "' && /bin/rm -rf '" + source + "'";
    if (!timed(state, {"/bin/sh", "-c", script}, sourceGoneAndCopied, source)) break;
  }
  fs::remove_all(source);
  fs::remove_all(target);
}

void BM_rmR(benchmark::State& state) {
  const std::string victim = hostPath("victim");
  for (auto _ : state) {
    if (!freshTree(state, victim)) break;
    if (!timed(state, dirwarden({"rm", "-r", windowsPath("victim")}), gone, victim)) break;
  }
  fs::remove_all(victim);
}

void BM_rmRf(benchmark::State& state) {
  const std::string victim = hostPath("victim");
  for (auto _ : state) {
    if (!freshTree(state, victim)) break;
    if (!timed(state, {"/bin/rm", "-rf", victim}, gone, victim)) break;
  }
}

// Each pair in the order scripts/bench reports them: ours first, then the counterpart.
#define DW_PAIR(ours, theirs, runs)                                                                    \
  BENCHMARK(ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(runs);                  \
  BENCHMARK(theirs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(runs)

DW_PAIR(BM_fileExists, BM_true, 20);
DW_PAIR(BM_listBoth, BM_lsFl, 5);
DW_PAIR(BM_size, BM_duSbRun, 5);
DW_PAIR(BM_cpR, BM_cpA, 3);
DW_PAIR(BM_mvAcrossVolumes, BM_cpAThenRmRf, 3);
DW_PAIR(BM_rmR, BM_rmRf, 3);

} // namespace

BENCHMARK_MAIN();
