// TouchCommand: the "touch" command, which sets the times of a file or creates it.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>
#include <cstdint>
#include <vector>

class TouchCommand : public Command {
public:
  TouchCommand() { needsNarrowWords = true; }

  std::wstring name() const override { return L"touch"; }
  const char* usageText() const override {
    return "Usage:\ntouch [OPTION]... FILE...\n\tor: [-acm] MMDDhhmm[YY] FILE... (obsolescent)\n\tUpdate the access "
           "and modification times of each FILE\n"
           "\t-a                     change only the access time\n\t-c, --no-create        do not create any files\n"
           "\t-f                     (ignored)\n\t-m                     change only the modification time\n"
           "\t-r, --reference=FILE   use this file\'s times instead of current time\n"
           "\t-t STAMP               use [[CC]YY]MMDDhhmm[.ss] instead of current time";
  }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  std::vector<std::wstring> operands;
  bool noCreate = false;
  std::wstring reference;
  // Seconds since 1970-01-01 00:00 UTC; -1: none given.
  std::int64_t stamp = -1;
  // Bit 0: the modification time only; bit 1: the access time only.
  int times = 0;
};
