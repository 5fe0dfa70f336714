// DirWarden: the application object that wmain runs: the user word, the command word and the
// application usage text.
#pragma once

#include "dirwarden/app/runasuser.h"
#include "dirwarden/commands/command.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class DirWarden : public RunTime::RunAsUser {
public:
  // The words after the program path: the user, the command word and the command's own words.
  int start(int count, wchar_t** words) override;
  // The dispatcher: the user word's account, the 25 command objects, the first whose name is the
  // command word runs; words begins with the command word.
  int go(int count, wchar_t** words) override;
  void usage() override;

  // The application usage text, as printed.
  static const char* usageText();

  // "ROOT" and "POPUSER" in any case are the built-in Administrator; any other word is looked up
  // as typed in the local domain, then BUILTIN and NT AUTHORITY.
  static VAccount accountOfUser(const std::wstring& user);

protected:
  // The object of that place of the command table, null when out of memory.
  virtual Command* makeCommand(std::size_t index);

  std::wstring userName;
  // Every object is built before the search; they live as long as the application.
  std::vector<std::unique_ptr<Command>> commands;
};
