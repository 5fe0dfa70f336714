// AccountResolverStack: the process-wide, locked holder of the installed account resolver, the
// resolvers it replaced, and the cached name of the local account domain. An object built with a
// resolver is a scope: it installs the resolver on the process-wide stack for its lifetime.
#pragma once

#include <windows.h>

#include <deque>
#include <string>

#include "base/security/accountresolver.h"

class AccountResolverStack {
public:
  static AccountResolverStack& instance();

  // A scope: pushes the resolver (ownership passes) on the process-wide stack; its end pops it.
  explicit AccountResolverStack(AccountResolver* resolver);
  ~AccountResolverStack();
  AccountResolverStack(const AccountResolverStack&) = delete;
  AccountResolverStack& operator=(const AccountResolverStack&) = delete;

  void push(AccountResolver* resolver);
  void pop();

  bool lookupName(const SID* sid, int flag, std::wstring& domain, std::wstring& name);
  bool lookupSid(const std::wstring& domain, const std::wstring& name, int flag, SID** sid);
  void add(const SID* sid, const std::wstring& domain, const std::wstring& name);
  // The local account domain's name, read once (NetUserModalsGet level 2) and cached.
  std::wstring domainName();

private:
  AccountResolverStack();

  AccountResolver* m_current = nullptr;
  CRITICAL_SECTION m_lock;
  std::deque<AccountResolver*> m_saved;
  std::wstring m_domainName;
  bool m_scope = false;
};
