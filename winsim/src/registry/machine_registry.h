// Registry access for the machine steps of other families (internal to winsim).
#pragma once

#include <string>

namespace winsim {

// While one lives, the Reg* functions of this process work on the registry of the machine in
// dir instead of the one WINSIM_ROOT names: a machine step (which runs before WINSIM_ROOT is
// set) writes its keys with the ordinary API inside such a scope. Not for use across threads.
class MachineRegistryScope {
public:
  explicit MachineRegistryScope(const std::string& dir);
  ~MachineRegistryScope();
  MachineRegistryScope(const MachineRegistryScope&) = delete;
  MachineRegistryScope& operator=(const MachineRegistryScope&) = delete;

private:
  std::string previous_;
};

} // namespace winsim
