// The machine-making steps of the families, in the order they run.
#include "core/machine_init.h"

namespace winsim {

const std::vector<MachineInitStep>& machineInitSteps() {
  static const std::vector<MachineInitStep> steps = {};
  return steps;
}

} // namespace winsim
