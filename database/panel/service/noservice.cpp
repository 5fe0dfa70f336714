// PanelServiceAccess for a build whose base library has no panel service client yet: every
// request fails as an unreachable service does, so the settings take their defaults.
#include "database/panel/panelservice.h"

#include "base/runtime/vexception.h"

namespace {

[[noreturn]] void unavailable(const char* function) {
  throw vexception(L"The panel service client is not part of this build", SourceLocation(L"", function, 0));
}

class NoService final : public PanelServiceAccess {
public:
  std::wstring getString(const std::wstring&) override { unavailable("PanelServiceAccess::getString"); }
  std::wstring getPassword(const std::wstring&) override { unavailable("PanelServiceAccess::getPassword"); }
  void setPassword(const std::wstring&, const std::wstring&) override {
    unavailable("PanelServiceAccess::setPassword");
  }
};

PanelServiceAccess* installed = nullptr;

} // namespace

PanelServiceAccess& panelService() {
  static NoService none;
  return installed != nullptr ? *installed : none;
}

void setPanelServiceForTesting(PanelServiceAccess* service) {
  installed = service;
}
