// The run-as service requests: RunAsServiceRequest, the kind-1 client RunAsClient and the variant
// RunAsUserClient that every run frame holds.
#pragma once

#include <windows.h>

#include <string>

class RunAsServiceRequest {
public:
  virtual ~RunAsServiceRequest() = default;
  // The display name of a request code; "invalid command" here.
  virtual std::wstring commandName(DWORD code) const;
};

// Has the service give the calling thread the identity of an account. The connection and its lock
// are process-wide, so a temporary object serves as well as a long-lived one.
class RunAsClient : public RunAsServiceRequest {
public:
  std::wstring commandName(DWORD code) const override;

  // Mode 4, "run as user".
  void runAsUser(const SID* sid);
  // Mode 5, "run as user impersonated".
  void runAsUserImpersonated(const SID* sid);

private:
  void request(DWORD mode, const SID* sid);
};

class RunAsUserClient : public RunAsClient {};
