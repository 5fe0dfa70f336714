// VAccount: a SID with its account name, domain and SID type, looked up lazily through the
// account resolver stack and the system; TokenAccount; the qualified-name helpers, the domain
// names and the factories of the well-known accounts.
#pragma once

#include <windows.h>

#include <string>

class VAccount {
public:
  VAccount();
  explicit VAccount(const SID* sid);
  // Copies the SID and the type; name and domain are looked up again when asked for.
  VAccount(const VAccount& other);
  VAccount& operator=(const VAccount& other);
  // Looks the plain name up (raises when no candidate domain knows it).
  VAccount(const wchar_t* domain, const wchar_t* name);
  // The account-domain SID of the server (null: this computer) with the RID appended.
  VAccount(const wchar_t* server, DWORD rid);
  // The SID of the authority and count 32-bit sub-authorities given after it.
  VAccount(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, ...);
  ~VAccount();

  void setSid(const SID* sid);
  void setTokenUser(HANDLE process);
  void setTokenOwner(HANDLE process);

  std::wstring name();
  std::wstring domain();
  void lookupName(const wchar_t* system);
  bool lookup(const wchar_t* domain, const wchar_t* name, bool throwOnFailure);
  void set(const std::wstring& domain, const std::wstring& name, const SID* sid);

  // DOMAIN\name when the SID maps to an account, else the string SID.
  std::wstring toString();
  std::wstring stringSid() const;
  void setStringSid(const wchar_t* text);

  static VAccount fromQualifiedName(const wchar_t* text);
  static VAccount fromName(const std::wstring& domain, const std::wstring& name);

  const SID* sid() const { return m_sid; }
  PSID psid() const { return m_sid; }
  SID_NAME_USE type() const { return m_type; }
  bool empty() const { return m_sid == nullptr; }

private:
  void release();
  void setFromToken(HANDLE process, TOKEN_INFORMATION_CLASS kind);
  bool lookupSidCached(const std::wstring& domain, const std::wstring& name, int flag);

  SID* m_sid = nullptr;
  std::wstring m_name;
  std::wstring m_domain;
  SID_NAME_USE m_type = SidTypeUnknown;
};

// An account read from a process's token (its user or its default owner).
class TokenAccount : public VAccount {
public:
  TokenAccount() = default;
};

std::wstring domainPart(const std::wstring& text);
std::wstring namePart(const std::wstring& text);
std::wstring joinQualifiedName(const std::wstring& domain, const std::wstring& name);
bool isSidMapped(const VAccount& account);

std::wstring localDomainName();
std::wstring builtinDomainName();
std::wstring ntAuthorityDomainName();

VAccount nullSid();
VAccount everyoneSid();
VAccount localSid();
VAccount creatorOwnerSid();
VAccount creatorGroupSid();
VAccount creatorOwnerServerSid();
VAccount creatorGroupServerSid();
VAccount dialupSid();
VAccount networkSid();
VAccount batchSid();
VAccount interactiveSid();
VAccount serviceSid();
VAccount anonymousLogonSid();
VAccount proxySid();
VAccount serverLogonSid();
VAccount selfSid();
VAccount authenticatedUserSid();
VAccount restrictedCodeSid();
VAccount terminalServerSid();
VAccount thisOrganizationSid();
VAccount systemSid();
VAccount localServiceSid();
VAccount networkServiceSid();
VAccount administratorsSid();
VAccount usersSid();
VAccount guestsSid();
VAccount powerUsersSid();
VAccount accountOpsSid();
VAccount systemOpsSid();
VAccount printOpsSid();
VAccount backupOpsSid();
VAccount replicatorSid();
VAccount rasServersSid();
VAccount preW2kCompAccessSid();
VAccount remoteDesktopUsersSid();
VAccount administratorSid();
VAccount guestSid();
