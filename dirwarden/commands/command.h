// Command: the base of the application's commands: the target account, the command word, the
// usage text and the run-as step that ends every parse.
#pragma once

#include "base/security/vaccount.h"
#include "dirwarden/app/runasuser.h"

#include <string>

class Command : public RunTime::RunAsUser {
public:
  // The parse: words the command rejects print its usage (result 1); accepted words end in the
  // run-as step (result 0).
  int start(int count, wchar_t** words) override;
  // Fills the command's fields from the words after the command word; false: they are rejected.
  // Failures that are no rejection (a bad date, an unknown mode) are raised.
  virtual bool parse(int count, wchar_t** words);
  // A command whose execute step is not built yet answers "<word>: not implemented yet".
  void execute() override;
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
