// The descriptors a new machine's drives carry, as SDDL, and their parsed forms (internal to winsim).
#pragma once

#include "security/sdformat.h"

namespace winsim::filesec {

// A drive root: SYSTEM and Administrators full control, Users read and execute, Users may add
// folders (and files below them), the creator of an entry owns it.
inline constexpr const wchar_t* kDriveRootSddl =
    L"O:SYG:SYD:PAI(A;OICIIO;GA;;;CO)(A;;FA;;;SY)(A;OICIIO;GA;;;SY)(A;;FA;;;BA)(A;OICIIO;GA;;;BA)"
    L"(A;OICI;0x1200a9;;;BU)(A;CI;0x4;;;BU)(A;CIIO;0x2;;;BU)";
// The system's own folders (Windows, Program Files): nobody but SYSTEM and Administrators writes.
inline constexpr const wchar_t* kSystemFolderSddl =
    L"O:SYG:SYD:PAI(A;;FA;;;SY)(A;OICIIO;GA;;;SY)(A;;FA;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
    L"(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)";
// The folder of the profiles: everyone reads it.
inline constexpr const wchar_t* kProfilesSddl =
    L"O:SYG:SYD:PAI(A;OICIIO;GA;;;CO)(A;;FA;;;SY)(A;OICIIO;GA;;;SY)(A;;FA;;;BA)(A;OICIIO;GA;;;BA)"
    L"(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;;0x1200a9;;;WD)(A;OICIIO;GXGR;;;WD)";
// The old name of the profiles folder: it may be traversed, not listed.
inline constexpr const wchar_t* kOldProfilesSddl =
    L"O:SYG:SYD:PAI(D;;0x1;;;WD)(A;;0x1200a9;;;WD)(A;;FA;;;SY)(A;;FA;;;BA)";
// The built-in Administrator's profile: SYSTEM's and the Administrators' alone (the machine's
// account SIDs do not exist yet when the drives are made; the Administrator is one of them).
inline constexpr const wchar_t* kAdministratorProfileSddl = L"O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// The machine's temporary folder: users create entries there and own them, but list nothing.
inline constexpr const wchar_t* kTempSddl =
    L"O:SYG:SYD:PAI(A;OICIIO;GA;;;CO)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x100026;;;BU)";
// Z:, the host's own tree, is no Windows drive: everyone may do everything there.
inline constexpr const wchar_t* kHostRootSddl = L"O:BAG:SYD:PAI(A;OICI;FA;;;WD)";

// The parsed form of one of these texts (parsed once per process).
const security::Descriptor& parsedSddl(const wchar_t* sddl);

} // namespace winsim::filesec
