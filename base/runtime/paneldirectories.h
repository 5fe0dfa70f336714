// The panel's directory values as the panel service reports them: the product root, the
// virtual-hosts root and the admin folders.
#pragma once

#include <string>

// The named value from the panel service, normalised and without trailing slashes. The client's
// failures pass through: there is no default.
std::wstring getPanelDirectory(const std::wstring& name);
std::wstring getProductRootDir(); // PRODUCT_ROOT_D
std::wstring getVhostsDir();      // HTTPD_VHOSTS_D
std::wstring getAdminPath();      // the product root's "admin"
std::wstring getAdminBinDir();    // the product root's "admin\bin"
