// The process-wide account resolver stack.
#include "base/security/accountresolverstack.h"

#include "base/runtime/criticalsectionlock.h"
#include "base/runtime/raise.h"
#include "base/security/netapibuffer.h"

// Keeps one current account resolver for the process and forwards lookups to it under a lock.
// Pushing saves the current resolver and pop brings it back, so scope objects must end in the
// reverse order of their creation. Without a resolver lookups return false and add does nothing.
AccountResolverStack& AccountResolverStack::instance() {
  static AccountResolverStack stack;
  return stack;
}

AccountResolverStack::AccountResolverStack() {
  InitializeCriticalSection(&m_lock);
}

// A scope object leaves its own lock uninitialized and works only on the instance's state.
AccountResolverStack::AccountResolverStack(AccountResolver* resolver) : m_scope(true) {
  instance().push(resolver);
}

AccountResolverStack::~AccountResolverStack() {
  if (m_scope) {
    instance().pop();
    return;
  }
  pop();
  delete m_current;
  m_current = nullptr;
  DeleteCriticalSection(&m_lock);
}

void AccountResolverStack::push(AccountResolver* resolver) {
  VCriticalSectionLock guard(&m_lock);
  // The first push saves a null, which the matching pop restores as "no resolver".
  m_saved.push_back(m_current);
  m_current = resolver;
}

void AccountResolverStack::pop() {
  VCriticalSectionLock guard(&m_lock);
  if (!m_saved.empty()) {
    AccountResolver* below = m_saved.back();
    // The same resolver pushed twice in a row is deleted only by its last pop.
    if (below != m_current) delete m_current;
    m_current = below;
    m_saved.pop_back();
  } else {
    delete m_current;
    m_current = nullptr;
  }
}

bool AccountResolverStack::lookupName(const SID* sid, int flag, std::wstring& domain, std::wstring& name) {
  // Held during the resolver's call, so a pop on another thread cannot delete it meanwhile.
  VCriticalSectionLock guard(&m_lock);
  return m_current != nullptr && m_current->lookupName(sid, flag, domain, name);
}

bool AccountResolverStack::lookupSid(const std::wstring& domain, const std::wstring& name, int flag, SID** sid) {
  VCriticalSectionLock guard(&m_lock);
  return m_current != nullptr && m_current->lookupSid(domain, name, flag, sid);
}

void AccountResolverStack::add(const SID* sid, const std::wstring& domain, const std::wstring& name) {
  VCriticalSectionLock guard(&m_lock);
  if (m_current != nullptr) m_current->add(sid, domain, name);
}

std::wstring AccountResolverStack::domainName() {
  VCriticalSectionLock guard(&m_lock);
  if (m_domainName.empty()) {
    NetApiBuffer buffer;
    NET_API_STATUS status = NetUserModalsGet(nullptr, 2, buffer.receive());
    // A failure leaves the cached name empty, so the next call asks again.
    if (status != NERR_Success) raiseError(L"Unable to get domain name", status);
    m_domainName = reinterpret_cast<USER_MODALS_INFO_2*>(buffer.data())->usrmod2_domain_name;
  }
  return m_domainName;
}
