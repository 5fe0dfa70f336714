// AccountMap: the accounts that a permissions listing describes, keyed by their string SID.
#pragma once

#include "base/security/vaccount.h"

#include <map>
#include <string>

using AccountMap = std::map<std::wstring, VAccount>;
