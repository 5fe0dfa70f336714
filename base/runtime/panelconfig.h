// The panel's Config key and getPanelConfigValue, its text values with a default.
#pragma once

#include <string>

// HKEY_LOCAL_MACHINE, default view.
inline constexpr const wchar_t* panelConfigKey = L"SOFTWARE\\Tarvo\\TRV Config\\Config";

// A REG_SZ or REG_EXPAND_SZ value of the Config key (expanded), or def on any failure.
std::wstring getPanelConfigValue(const std::wstring& name, const std::wstring& def);
