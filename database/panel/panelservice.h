// PanelServiceAccess: what the database layer asks of the panel service, behind one replaceable object.
#pragma once

#include <string>

class PanelServiceAccess {
public:
  virtual std::wstring getString(const std::wstring& name) = 0;
  virtual std::wstring getPassword(const std::wstring& key) = 0;
  virtual void setPassword(const std::wstring& key, const std::wstring& value) = 0;

protected:
  ~PanelServiceAccess() = default;
};

// The process's panel service client (TarvoSrvClient), or the one a test installed.
PanelServiceAccess& panelService();

// Tests only: the object the database layer talks to instead of the service; null restores the
// real client. The object must outlive its installation.
void setPanelServiceForTesting(PanelServiceAccess* service);
