// Command: the base of the application's commands: the target account, the command word, the
// usage text and the run-as step that ends every parse.
#pragma once

#include "base/security/vaccount.h"
#include "dirwarden/app/runasuser.h"

#include <string>

class Command : public RunTime::RunAsUser {
public:
  // A command whose parse is not built yet answers "<word>: not implemented yet".
  int start(int count, wchar_t** words) override;
  // The usage text on standard output as plain narrow text.
  void usage() override;

  virtual std::wstring name() const { return L""; }
  virtual const char* usageText() const { return ""; }

  // The run-as step with target, or with the built-in Administrator when target holds no SID.
  void runAsTarget();

  // Set by the constructors of the commands that parse with the option parser.
  bool narrowWordsNeeded() const { return needsNarrowWords; }

  // Empty after construction; the dispatcher copies the chosen account's SID into it.
  VAccount target;
};
