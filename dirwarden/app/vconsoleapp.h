// vconsoleapp: the base of console applications, entered with the words of a command line.
#pragma once

class vconsoleapp {
public:
  virtual ~vconsoleapp() = default;

  // The application's own work once its words are known; every class that runs overrides it.
  virtual int go(int count, wchar_t** words) { return 0; }
  // Takes the words that follow the first one; every class that is instantiated overrides it.
  virtual int start(int count, wchar_t** words) { return 0; }
};
