// The run-as service peer under a Linux test: started as SYSTEM on the test's machine with a
// configuration file of the test's own, stopped when the test ends; its journal lists the requests
// it read.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <lm.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace runaspeertest {

inline std::string machineDir() {
  return std::getenv("WINSIM_ROOT");
}

// winsim shows the Linux root as drive Z:.
inline std::wstring windowsPath(const std::string& linuxPath) {
  return L"Z:" + std::wstring(linuxPath.begin(), linuxPath.end());
}

inline void addUser(const wchar_t* name) {
  USER_INFO_1 info{};
  info.usri1_name = const_cast<LPWSTR>(name);
  info.usri1_password = const_cast<LPWSTR>(L"Secret#42x");
  info.usri1_priv = USER_PRIV_USER;
  ASSERT_EQ(static_cast<DWORD>(NERR_Success), NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr));
}

class Peer {
public:
  // config: the [allow] lines and any [service] keys after "behaviour"; the journal is added.
  Peer(const std::string& behaviour, const std::string& allow, const std::string& extraService = "") {
    static int counter = 0;
    const std::string base = machineDir() + "/runas-peer-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    m_config = base + ".ini";
    m_journal = base + "-journal.ini";
    {
      std::ofstream out(m_config);
      out << "[service]\nbehaviour=" << behaviour << "\njournal=Z:" << m_journal << "\n"
          << extraService << "[allow]\n"
          << allow;
    }
    const std::wstring readyName = L"runas-peer-ready-" + std::to_wstring(getpid()) + L"-" + std::to_wstring(counter);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    std::string configArg = "Z:" + m_config;
    std::string readyArg(readyName.begin(), readyName.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("WINSIM_ACCOUNT=", 0) != 0) env.emplace_back(*e);
    }
    env.emplace_back("WINSIM_ACCOUNT=S-1-5-18");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = DW_RUNAS_SERVICE;
    std::string o1 = "--config", o2 = "--ready-event";
    std::vector<char*> argv = {program.data(), o1.data(), configArg.data(), o2.data(), readyArg.data(), nullptr};
    // Its own process group, so that a stop reaches it whatever it started; and it dies with the
    // test process, even one that crashed before its teardown.
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setpgid(0, 0);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    if (m_pid < 0) m_pid = 0;
    EXPECT_NE(0, m_pid) << "cannot start " << program;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 30000)) << "the run-as service did not get ready";
    CloseHandle(ready);
  }
  ~Peer() { stop(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void stop() {
    if (m_pid == 0) return;
    kill(-m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = 0;
  }

  std::vector<std::wstring> journal() const;
  const std::string& journalFile() const { return m_journal; }

private:
  std::string m_config;
  std::string m_journal;
  pid_t m_pid = 0;
};

// The requests a service read, in order ("kind=1 mode=5 sid=... pid=... tid=...").
inline std::vector<std::wstring> readJournal(const std::string& journalFile) {
  const std::wstring file = windowsPath(journalFile);
  std::vector<std::wstring> lines;
  const UINT count = GetPrivateProfileIntW(L"requests", L"count", 0, file.c_str());
  for (UINT i = 1; i <= count; ++i) {
    wchar_t buffer[1024];
    GetPrivateProfileStringW(L"requests", std::to_wstring(i).c_str(), L"", buffer, 1024, file.c_str());
    lines.emplace_back(buffer);
  }
  return lines;
}

inline std::vector<std::wstring> Peer::journal() const {
  return readJournal(m_journal);
}

// The journal line of a kind-1 request from this thread.
inline std::wstring kindOneLine(DWORD mode, const std::wstring& sid) {
  return L"kind=1 mode=" + std::to_wstring(mode) + L" sid=" + sid + L" pid=" + std::to_wstring(GetCurrentProcessId()) +
         L" tid=" + std::to_wstring(GetCurrentThreadId());
}

} // namespace runaspeertest
