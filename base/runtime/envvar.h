// Reading one environment variable of the process.
#pragma once

#include <string>

// The variable's value; empty when it is not set (or set to an empty value). Other failures
// raise "Unable to get environment variable %s" with the system's code.
std::wstring getEnvVariable(const std::wstring& name);
