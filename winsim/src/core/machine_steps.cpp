// The machine-making steps of the families, in the order they run. Each family defines its step
// function; one that is not linked in (weak reference still null) is left out.
#include "core/machine_init.h"

namespace winsim {

void initRegistryMachine(const std::string& dir) __attribute__((weak));
void initAccountsMachine(const std::string& dir) __attribute__((weak));
void initEventLogMachine(const std::string& dir) __attribute__((weak));
void initFilesMachine(const std::string& dir) __attribute__((weak));
void initServicesMachine(const std::string& dir) __attribute__((weak));
void initComMachine(const std::string& dir) __attribute__((weak));

const std::vector<MachineInitStep>& machineInitSteps() {
  static const std::vector<MachineInitStep> steps = [] {
    std::vector<MachineInitStep> list;
    // The registry first: the other families write into it.
    for (auto step : {initRegistryMachine, initAccountsMachine, initEventLogMachine, initFilesMachine,
                      initServicesMachine, initComMachine}) {
      if (step != nullptr) list.push_back(step);
    }
    return list;
  }();
  return steps;
}

} // namespace winsim
