// Window stations and desktops inside winsim: the named objects of the machine, whose security
// descriptors live in the machine directory (so a change by one process is seen by every other),
// and the handle objects that name them.
#pragma once

#include <windows.h>

#include <aclapi.h>

#include "core/kernel.h"

#include <string>
#include <vector>

namespace winsim::winstation {

enum class Kind { Station, Desktop };

// One named object of the machine.
struct NamedObject {
  Kind kind;
  std::wstring name;     // as Windows spells it: "WinSta0", "Default"
  std::wstring station;  // a desktop's window station
  std::string storeName; // the file of its descriptor under the machine's "winstations" folder
};

// The object of that name (case-insensitive), or null.
const NamedObject* findStation(const std::wstring& name);
const NamedObject* findDesktop(const std::wstring& station, const std::wstring& name);

const GENERIC_MAPPING& mappingOf(Kind kind);

// The stored self-relative descriptor; made with the machine's default on first use.
DWORD readDescriptor(const NamedObject& object, std::vector<BYTE>& bytes);
DWORD writeDescriptor(const NamedObject& object, const std::vector<BYTE>& bytes);

class UserObject : public KernelObject {
public:
  UserObject(const NamedObject& object, DWORD granted, bool inherit)
      : object_(object), granted_(granted), inherit_(inherit) {}

  const NamedObject& named() const { return object_; }
  Kind kind() const { return object_.kind; }
  DWORD granted() const { return granted_; }
  bool inherit() const { return inherit_; }

  DWORD querySecurity(DWORD info, std::vector<unsigned char>& selfRelative) override;
  DWORD applySecurity(DWORD info, void* descriptor) override;

private:
  const NamedObject& object_;
  DWORD granted_;
  bool inherit_;
};

} // namespace winsim::winstation
