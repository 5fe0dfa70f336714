// The security descriptor of a host entry as Windows sees it: the one stored with it, or, for an
// entry without one, what its parent would give it (internal to winsim).
#pragma once

#include "filesec/store.h"
#include "security/sdformat.h"

#include <string>

namespace winsim::filesec {

// Whether a host path is the root folder of a drive (the folder of a drive letter in the machine
// directory, or "/", which is Z:).
bool isDriveRootHost(const std::string& host);
// The host folder that holds an entry; empty for a drive root.
std::string hostParent(const std::string& host);

// The descriptor of an existing entry. NO_ERROR, or the Win32 code of a failure (a stored
// descriptor that does not parse: ERROR_INVALID_SECURITY_DESCR). stored tells whether the entry
// carries one of its own.
DWORD effectiveDescriptor(const std::string& host, bool directory, security::Descriptor& out, bool* stored = nullptr);

// What an entry without a stored descriptor reads as (its own attribute is not read again): the
// descriptor and/or its self-relative bytes, either may be null. NO_ERROR or the Win32 code.
DWORD inheritedDescriptor(const std::string& host, bool directory, security::Descriptor* out, Bytes* selfRelative);

// The self-relative descriptor of an existing entry and whether it is its own (stored): what
// effectiveDescriptor parses. Inside a file call (inFileCall) each is read once per call.
DWORD descriptorOf(const std::string& host, bool directory, Bytes& selfRelative, bool& stored);
// Ends what descriptorOf keeps for the current call.
void forgetCallDescriptors();

// The descriptor an entry of that kind gets from its parent alone (no explicit ACEs; owner and
// group the parent's): what an entry without a stored descriptor reads as.
security::Descriptor implicitDescriptor(const security::Descriptor& parent, bool directory);

// Stores a descriptor with the entry; NO_ERROR or the Win32 code. mayHaveStored false: the entry
// is known to carry none yet (so no fallback file of its own can be left behind).
DWORD storeDescriptor(const std::string& host, const security::Descriptor& descriptor, bool mayHaveStored = true);

// The descriptor of a drive root that has none stored.
const security::Descriptor& defaultRootDescriptor(const std::string& host);

} // namespace winsim::filesec
