// PanelServiceAccess over the process's panel service client (TarvoSrvClient).
#include "database/panel/panelservice.h"

#include "base/ipc/tarvosrvclient.h"

namespace {

// Passes panel service requests on to the process's client, fetched anew for each request, unless
// another object is installed. The choice is made on each panelService call, so a reference taken
// earlier keeps its old target.
class TarvoService final : public PanelServiceAccess {
public:
  std::wstring getString(const std::wstring& name) override { return TarvoSrvClient::getInstance().getString(name); }
  std::wstring getPassword(const std::wstring& key) override { return TarvoSrvClient::getInstance().getPassword(key); }
  void setPassword(const std::wstring& key, const std::wstring& value) override {
    TarvoSrvClient::getInstance().setPassword(key, value);
  }
};

// Not owned: nothing here deletes it.
PanelServiceAccess* installed = nullptr;

} // namespace

PanelServiceAccess& panelService() {
  static TarvoService real;
  return installed != nullptr ? *installed : real;
}

void setPanelServiceForTesting(PanelServiceAccess* service) {
  installed = service;
}
