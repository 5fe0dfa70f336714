// The steps that make a fresh machine, one per family, in order (internal to winsim).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace winsim {

using MachineInitStep = std::function<void(const std::string& dir)>;

// Each family that keeps state in the machine directory adds its step to the list in
// machine_steps.cpp; the steps run in that order (the registry first: others write into it).
const std::vector<MachineInitStep>& machineInitSteps();

} // namespace winsim
