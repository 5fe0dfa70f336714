// VDirectory: the process's current directory.
#pragma once

#include <string>

class VDirectory {
public:
  // Raises "get current directory" when the system does not answer.
  static std::wstring current();
};
