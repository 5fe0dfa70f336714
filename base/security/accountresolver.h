// AccountResolver: an account cache another subsystem installs for the account lookups.
#pragma once

#include <windows.h>

#include <string>

class AccountResolver {
public:
  // flag: 0 when asked before the system lookup, 1 after the system lookup failed.
  virtual bool lookupName(const SID* sid, int flag, std::wstring& domain, std::wstring& name) = 0;
  // The SID stays the resolver's; callers copy it.
  virtual bool lookupSid(const std::wstring& domain, const std::wstring& name, int flag, SID** sid) = 0;
  virtual void add(const SID* sid, const std::wstring& domain, const std::wstring& name) = 0;
  virtual void rename(const std::wstring& oldDomain, const std::wstring& oldName, const std::wstring& newDomain,
                      const std::wstring& newName) = 0;
  virtual void update(const SID* sid, const std::wstring& domain, const std::wstring& name) = 0;
  virtual ~AccountResolver() = default;
};
