// Shared by the dispatcher's tests: words as wmain gets them, the Config key, a dispatcher whose
// command table the test controls, and the panel database stand-in of the "--permissions" object.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "base/runtime/vexception.h"
#include "database/panel/panelservice.h"
#include "database/tests/fakes.h"
#include "dirwarden/app/dirwarden.h"
#include "dirwarden/commands/commandtable.h"
#include "dirwarden/commands/permissions.h"

#include <memory>
#include <string>
#include <vector>

namespace dispatchtest {

inline constexpr std::size_t kPermissionsIndex = 12;

struct Words {
  std::vector<std::wstring> text;
  std::vector<wchar_t*> pointers;
  explicit Words(std::vector<std::wstring> words) : text(std::move(words)) {
    for (std::wstring& w : text) pointers.push_back(w.data());
    pointers.push_back(nullptr);
  }
  int count() const { return static_cast<int>(text.size()); }
  wchar_t** data() { return pointers.data(); }
};

inline void setConfigValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\TRV Config\\Config", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
  RegCloseKey(key);
}

inline void setShowAll(DWORD value) {
  setConfigValue(L"VirtDirShowAll", REG_DWORD, &value, sizeof value);
}

// A command that records its run instead of parsing.
class ProbeCommand : public Command {
public:
  explicit ProbeCommand(std::wstring word) : m_word(std::move(word)) {}
  std::wstring name() const override { return m_word; }
  int start(int count, wchar_t** words) override {
    ++starts;
    return 7;
  }
  int starts = 0;

private:
  std::wstring m_word;
};

// The panel service and database stand-ins that let the "--permissions" object connect.
class PanelStandIn {
public:
  PanelStandIn() {
    for (const wchar_t* v : {L"TARVO_DB_HOST", L"TARVO_DB_LOGIN", L"TARVO_DB_NAME", L"TARVO_DB_PASSWD",
                             L"TARVO_DB_PORT", L"TARVO_DB_SOCK"})
      SetEnvironmentVariableW(v, nullptr);
    service.values = {{L"MySQL_DB_HOST", L"db.panel"},
                      {L"TARVO_DATABASE_LOGIN", L"paneladmin"},
                      {L"mySQLDBName", L"paneldb"},
                      {L"MySQL_DB_PORT", L"3307"}};
    service.passwords = {{L"pwd", L"main-secret"}};
    setPanelServiceForTesting(&service);
  }
  ~PanelStandIn() { setPanelServiceForTesting(nullptr); }
  PanelStandIn(const PanelStandIn&) = delete;
  PanelStandIn& operator=(const PanelStandIn&) = delete;

  Permissions* newPermissions() {
    return new Permissions(std::make_unique<dbtest::RecordingProvider>(&calls, refused));
  }

  dbtest::FakePanelService service;
  std::vector<dbtest::ConnectCall> calls;
  std::set<std::wstring> refused;
};

// The real table, except for the database of "--permissions"; probes, a failing constructor or
// a failed allocation where the test asks for them.
class TestDispatcher : public DirWarden {
public:
  explicit TestDispatcher(PanelStandIn& panel) : m_panel(panel) {}

  std::vector<std::size_t> built;
  bool probes = false;
  std::size_t failAt = commandCount;
  std::size_t nullAt = commandCount;

  const std::vector<std::unique_ptr<Command>>& objects() const { return commands; }

protected:
  Command* makeCommand(std::size_t index) override {
    built.push_back(index);
    if (index == failAt) throw vexception(L"the constructor failed");
    if (index == nullAt) return nullptr;
    std::unique_ptr<Command> real(index == kPermissionsIndex ? m_panel.newPermissions()
                                                             : DirWarden::makeCommand(index));
    if (!probes) return real.release();
    return new ProbeCommand(real->name());
  }

private:
  PanelStandIn& m_panel;
};

} // namespace dispatchtest
