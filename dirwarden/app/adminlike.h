// isAdminLike: the targets that a thread which already is an administrator is never switched to.
#pragma once

#include "base/security/vaccount.h"

// The built-in Administrator, BUILTIN\Administrators, "trvadm" or "Tarvo Administrator", tested in
// that order; the two panel accounts are looked up by name when the test reaches them and raise
// when they do not exist.
bool isAdminLike(const VAccount& target);
