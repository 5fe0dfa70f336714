// vwinstation and vdesktop, and their grants: a child process started under another account can
// only use the interactive window station and its desktop once their DACLs let that account in.
#include "base/security/winstation.h"

#include <aclapi.h>

#include "base/runtime/logger.h"
#include "base/runtime/raise.h"
#include "base/runtime/syncobject.h"
#include "base/security/aclutils.h"
#include "base/security/localbuffer.h"
#include "base/security/vaccount.h"
#include "base/security/vace.h"
#include "base/security/vacl.h"

namespace {

constexpr ACCESS_MASK stationRequired = STANDARD_RIGHTS_REQUIRED | WINSTA_ALL_ACCESS; // 0xF037F
constexpr ACCESS_MASK desktopRequired = STANDARD_RIGHTS_REQUIRED | 0x01FF;            // 0xF01FF

struct RightsRow {
  ACCESS_MASK read, write, execute, all;
};

constexpr RightsRow stationRow = {0x20303, 0x2001C, 0x20060, 0xF037F};
constexpr RightsRow desktopRow = {0x20041, 0x200BE, 0x20100, 0xF01FF};

ACCESS_MASK mapRights(ACCESS_MASK mask, const RightsRow& row) {
  ACCESS_MASK out = mask;
  if ((mask & GENERIC_READ) != 0) out |= row.read;
  if ((mask & GENERIC_WRITE) != 0) out |= row.write;
  if ((mask & GENERIC_EXECUTE) != 0) out |= row.execute;
  if ((mask & GENERIC_ALL) != 0) out |= row.all;
  return out;
}

// Whatever its type, an ACE of the SID whose mapped mask holds every required right counts as
// access the SID already has.
bool alreadyCovered(const VAcl& dacl, PSID sid, const RightsRow& row, ACCESS_MASK required) {
  for (int i = dacl.findAceBySid(sid, 0); i >= 0; i = dacl.findAceBySid(sid, i + 1)) {
    if ((mapRights(dacl.getAce(static_cast<DWORD>(i)).mask(), row) & required) == required) return true;
  }
  return false;
}

// The DACL to extend: a copy of the object's, or the ACL that stands for a NULL DACL.
VAcl copyOfDacl(PACL dacl) {
  return dacl == nullptr ? everyoneFullAccessAcl() : VAcl(dacl);
}

// Grants the rights unless covered; false when they were already there.
bool extendDacl(VAcl& dacl, PSID sid, const RightsRow& row, ACCESS_MASK required) {
  if (alreadyCovered(dacl, sid, row, required)) return false;
  VAce ace;
  ace.set(ACCESS_ALLOWED_ACE_TYPE, 0, required, static_cast<const SID*>(sid));
  dacl.addAces(&ace, 1);
  return true;
}

std::wstring accountText(PSID sid) {
  VAccount account(static_cast<const SID*>(sid));
  return account.toString();
}

} // namespace

ACCESS_MASK mapWindowStationRights(ACCESS_MASK mask) {
  return mapRights(mask, stationRow);
}

ACCESS_MASK mapDesktopRights(ACCESS_MASK mask) {
  return mapRights(mask, desktopRow);
}

vwinstation::vwinstation() {
  m_handle = GetProcessWindowStation();
  if (m_handle == nullptr) raiseError(L"Unable to get process window station", GetLastError());
}

vwinstation::vwinstation(const std::wstring& name) : m_name(name) {
  m_handle = OpenWindowStationW(name.c_str(), FALSE, WRITE_DAC | READ_CONTROL);
  if (m_handle == nullptr) raiseError(L"Unable to open window station", GetLastError());
}

vwinstation::~vwinstation() {
  // The process's own window station refuses to close; that refusal is expected and harmless.
  if (m_handle != nullptr) CloseWindowStation(m_handle);
}

void vwinstation::setProcessWindowStation() {
  if (!SetProcessWindowStation(m_handle)) raiseError(L"Unable to set window station", GetLastError());
}

std::wstring vwinstation::displayName() const {
  if (!m_name.empty()) return m_name;
  WCHAR name[MAX_PATH];
  DWORD needed = 0;
  if (GetUserObjectInformationW(m_handle, UOI_NAME, name, MAX_PATH * 2, &needed)) return name;
  return L"<process window station>";
}

void vwinstation::grantAccess(PSID sid) {
  LocalBuffer descriptor;
  PACL dacl = nullptr;
  DWORD status = ERROR_SUCCESS;
  // Another process may be changing the descriptor: transient failures are retried for about
  // 1.2 seconds in all.
  for (int attempt = 1;; ++attempt) {
    dacl = nullptr;
    status = GetSecurityInfo(m_handle, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                             descriptor.receive<void>());
    if (status == ERROR_SUCCESS) break;
    descriptor.reset();
    VSyncObject::sleep(200);
    if (attempt == 6) raiseError(L"Unable to get a winstation (%s) security", status, displayName().c_str());
  }
  VAcl extended = copyOfDacl(dacl);
  if (!extendDacl(extended, sid, stationRow, stationRequired)) {
    logMessage(0, L"Winstation already has required access for user %s", accountText(sid).c_str());
    return;
  }
  status =
      SetSecurityInfo(m_handle, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, extended.acl(), nullptr);
  if (status != ERROR_SUCCESS) raiseError(L"Unable to set a winstation (%s) security", status, displayName().c_str());
}

vdesktop::vdesktop(const std::wstring& name, DWORD flags, ACCESS_MASK access) {
  m_handle = OpenDesktopW(name.c_str(), flags, FALSE, access);
  if (m_handle == nullptr) raiseError(L"Unable to open desktop", GetLastError());
}

vdesktop::~vdesktop() {
  if (m_handle != nullptr) CloseDesktop(m_handle);
}

void vdesktop::grantAccess(PSID sid) {
  LocalBuffer descriptor;
  PACL dacl = nullptr;
  DWORD status = GetSecurityInfo(m_handle, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                 nullptr, descriptor.receive<void>());
  if (status != ERROR_SUCCESS) raiseError(L"Unable to get a desktop security", status);
  VAcl extended = copyOfDacl(dacl);
  if (!extendDacl(extended, sid, desktopRow, desktopRequired)) {
    logMessage(0, L"Desktop already has required access for user %s", accountText(sid).c_str());
    return;
  }
  status =
      SetSecurityInfo(m_handle, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, extended.acl(), nullptr);
  if (status != ERROR_SUCCESS) raiseError(L"Unable to set a desktop security", status);
}
