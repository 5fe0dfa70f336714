// The panel's directory values, asked of the panel service on every call.
#include "base/runtime/paneldirectories.h"

#include "base/fs/filename.h"
#include "base/ipc/tarvosrvclient.h"
#include "base/runtime/stringutils.h"

// Turns value names into directories along one path: the service's string is normalised, then
// loses its trailing slashes. The admin folders are joined onto a product root that has already
// been through both steps.
std::wstring getPanelDirectory(const std::wstring& name) {
  return removeTrailingSlashes(normalizePath(TarvoSrvClient::getInstance().getString(name)));
}

std::wstring getProductRootDir() {
  return getPanelDirectory(L"PRODUCT_ROOT_D");
}

std::wstring getVhostsDir() {
  return getPanelDirectory(L"HTTPD_VHOSTS_D");
}

std::wstring getAdminPath() {
  return VFileName::combine(getProductRootDir(), L"admin");
}

std::wstring getAdminBinDir() {
  return VFileName::combine(getProductRootDir(), L"admin\\bin");
}
