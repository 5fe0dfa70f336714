// Text of a new UUID.
#pragma once

#include <string>

// A new UUID (random, or sequential when random is false) as 36 lower-case hexadecimal digits
// and hyphens, without braces. Raises "Unable to create GUID" with the RPC status on failure.
std::wstring guidString(bool random);
