// DirWarden: the application object that wmain runs: the user word, the command word and the
// application usage text.
#pragma once

#include "dirwarden/app/runasuser.h"

#include <string>

class DirWarden : public RunTime::RunAsUser {
public:
  // The words after the program path: the user, the command word and the command's own words.
  int start(int count, wchar_t** words) override;
  // words begins with the command word.
  int go(int count, wchar_t** words) override;
  void usage() override;

  // The application usage text, as printed.
  static const char* usageText();

protected:
  std::wstring userName;
};
