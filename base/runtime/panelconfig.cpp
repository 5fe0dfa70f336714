// getPanelConfigValue: the panel's Config values, any failure giving the default.
#include "base/runtime/panelconfig.h"

#include <windows.h>

#include "base/runtime/cancelunwind.h"
#include "base/runtime/registry.h"

std::wstring getPanelConfigValue(const std::wstring& name, const std::wstring& def) {
  try {
    return registry::getstr(HKEY_LOCAL_MACHINE, panelConfigKey, name);
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
    return def;
  }
}
