// Named mutexes and events between processes of one machine: a child process (this test program
// run again with a role in its environment) meets the same objects, and its death abandons the
// mutexes it held.
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kRoleVariable = "WINSIM_THREADS_TEST_ROLE";

std::wstring wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// The child's part, run before main when the role variable is set: "hold NAME READY" takes the
// mutex, sets the event and dies without releasing; "set NAME" sets the named event.
int runChildRole(const std::string& role) {
  std::size_t first = role.find(' ');
  std::string verb = role.substr(0, first);
  std::string rest = first == std::string::npos ? std::string() : role.substr(first + 1);
  if (verb == "hold") {
    std::size_t second = rest.find(' ');
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(rest.substr(0, second)).c_str());
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide(rest.substr(second + 1)).c_str());
    if (mutex == nullptr || ready == nullptr) return 3;
    if (WaitForSingleObject(mutex, 5000) != WAIT_OBJECT_0) return 4;
    SetEvent(ready);
    Sleep(100);
    return 0; // _exit: no thread-exit hooks run, as when a process is killed
  }
  if (verb == "linger") {
    Sleep(150);
    return 0;
  }
  if (verb == "set") {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide(rest).c_str());
    if (event == nullptr) return 3;
    Sleep(50);
    return SetEvent(event) ? 0 : 4;
  }
  return 2;
}

[[maybe_unused]] const bool childRan = [] {
  const char* role = std::getenv(kRoleVariable);
  if (role != nullptr) _exit(runChildRole(role));
  return false;
}();

pid_t startChild(const std::string& role) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv(kRoleVariable, role.c_str(), 1);
    execl("/proc/self/exe", "winsim_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int childStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(NamedObjectsAcrossProcesses, AMutexHeldByAProcessThatDiedIsAbandonedToTheWaiter) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"cross-ready");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"cross-mutex");
  ASSERT_NE(nullptr, ready);
  ASSERT_NE(nullptr, mutex);
  pid_t child = startChild("hold cross-mutex cross-ready");
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 10000));
  // The child owns it now.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(mutex, 20));
  EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(mutex, 10000));
  EXPECT_EQ(0, childStatus(child));
  ASSERT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
  ASSERT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  CloseHandle(ready);
}

TEST(NamedObjectsAcrossProcesses, AnEventSetByAnotherProcessEndsAWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"cross-event");
  HANDLE local = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, event);
  for (bool mixed : {false, true}) {
    pid_t child = startChild("set cross-event");
    if (mixed) {
      HANDLE both[] = {local, event};
      EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, both, FALSE, 10000));
    } else {
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 10000));
    }
    EXPECT_EQ(0, childStatus(child));
  }
  CloseHandle(local);
  CloseHandle(event);
}

TEST(NamedObjects, AnObjectThatEndsLeavesNoStateBehindInTheMachine) {
  namespace fs = std::filesystem;
  fs::path objects = fs::path(std::getenv("WINSIM_ROOT")) / "objects";
  auto count = [&] {
    std::error_code ec;
    return std::distance(fs::directory_iterator(objects, ec), fs::directory_iterator());
  };
  auto before = count();
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"leaves-nothing");
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  EXPECT_EQ(before + 1, count());
  EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, L"never-made"));
  EXPECT_EQ(before + 1, count());
  CloseHandle(event);
  EXPECT_EQ(before + 1, count()); // the duplicate still holds it
  CloseHandle(copy);
  EXPECT_EQ(before, count());
}

TEST(NamedObjectsAcrossProcesses, AThreadOfAnotherProcessCanBeOpenedAndWaitedFor) {
  pid_t child = startChild("linger");
  // The main thread of a process has the process's id.
  HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child));
  ASSERT_NE(nullptr, thread);
  EXPECT_EQ(static_cast<DWORD>(child), GetThreadId(thread));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code);
  // Ended (though not yet reaped) is signalled.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
  EXPECT_EQ(0, childStatus(child));
  CloseHandle(thread);
}

TEST(NamedObjectsAcrossProcesses, AnApcEndsAnAlertableWaitOnANamedObject) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"apc-named");
  struct Args {
    HANDLE event;
    DWORD result;
  } args{event, 0};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        a->result = WaitForSingleObjectEx(a->event, 10000, TRUE);
        return 0;
      },
      &args, 0, nullptr);
  Sleep(30);
  ASSERT_NE(0u, QueueUserAPC([](ULONG_PTR) {}, thread, 0));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 2000));
  EXPECT_EQ(static_cast<DWORD>(WAIT_IO_COMPLETION), args.result);
  CloseHandle(thread);
  CloseHandle(event);
}
