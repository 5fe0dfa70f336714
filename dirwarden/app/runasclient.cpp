// Kind-1 requests: switch the calling thread to an account.
#include "dirwarden/app/runasclient.h"

#include "base/runtime/catchladder.h"
#include "base/runtime/criticalsectionlock.h"
#include "base/runtime/format.h"
#include "base/runtime/raise.h"
#include "base/runtime/startup.h"
#include "base/security/vaccount.h"
#include "dirwarden/app/runasconnection.h"
#include "dirwarden/app/runasprotocol.h"

namespace {

std::wstring sidText(const SID* sid) {
  return sid != nullptr ? VAccount(sid).stringSid() : std::wstring(L"no SID");
}

} // namespace

std::wstring RunAsServiceRequest::commandName(DWORD code) const {
  return L"invalid command";
}

std::wstring RunAsClient::commandName(DWORD code) const {
  return runasprotocol::modeName(code);
}

void RunAsClient::runAsUser(const SID* sid) {
  V_TRY {
    request(runasprotocol::modeRunAsUser, sid);
  }
  V_CATCH("RunAsClient::runAsUser", format(L"run as %s", sidText(sid).c_str()));
}

void RunAsClient::runAsUserImpersonated(const SID* sid) {
  V_TRY {
    request(runasprotocol::modeRunAsUserImpersonated, sid);
  }
  V_CATCH("RunAsClient::runAsUserImpersonated", format(L"run as %s", sidText(sid).c_str()));
}

void RunAsClient::request(DWORD mode, const SID* sid) {
  const auto messages = runasprotocol::runAsRequest(mode, sid, GetCurrentProcessId(), GetCurrentThreadId());
  VCriticalSectionLock lock(&startup::runAsRequestLock());
  runasconnection::ReplyItem reply;
  try {
    runasconnection::sendRequest(messages);
    reply = runasconnection::readItem();
  } catch (const ThreadCancelation::ThreadUnwind&) {
    runasconnection::dropConnection();
    throw;
  } catch (...) {
    // Where the reply stopped is unknown: what is left of it must not be read as the next reply.
    runasconnection::dropConnection();
    throw;
  }
  if (reply.status == runasprotocol::statusFailure) raiseError(L"%s", 0, reply.text().c_str());

  // The answer alone does not prove the switch: a thread that kept its identity would run the
  // caller's next steps as the wrong account.
  TokenAccount now;
  now.setTokenUser(GetCurrentProcess());
  if (sid == nullptr || !EqualSid(now.psid(), const_cast<SID*>(sid))) {
    VAccount wanted(sid);
    const std::wstring wantedText = sid != nullptr ? wanted.toString() : sidText(sid);
    throw vexception(format(L"The run-as service did not switch the thread to %s (%s): it runs as %s",
                            wantedText.c_str(), runasprotocol::modeName(mode), now.toString().c_str()));
  }
}
