// The service's side of the wire: every field is one message, integers are 32-bit little-endian;
// a reply item is its status, its byte count and, for a status other than 0 and 2, UTF-16LE data.
#include "service.h"

#include <aclapi.h>
#include <sddl.h>

#include "accounttoken.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kindRunAs = 1;
constexpr DWORD kindInheritance = 7;
constexpr DWORD blockLength = 24;
// The longest path a request may carry, in bytes.
constexpr DWORD maxPathBytes = 65534;

using Bytes = std::string;

DWORD dwordOf(const Bytes& b) {
  auto u = [&](int i) { return static_cast<DWORD>(static_cast<unsigned char>(b[i])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

Bytes dwordBytes(DWORD v) {
  Bytes b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

Bytes utf16le(const std::wstring& text) {
  Bytes b;
  for (wchar_t c : text) {
    const unsigned u = static_cast<unsigned>(c) & 0xFFFF;
    b.push_back(static_cast<char>(u & 0xFF));
    b.push_back(static_cast<char>(u >> 8));
  }
  return b;
}

std::wstring fromUtf16le(const Bytes& b) {
  std::wstring text(b.size() / 2, L'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] =
        static_cast<wchar_t>(static_cast<unsigned char>(b[2 * i]) | static_cast<unsigned char>(b[2 * i + 1]) << 8);
  }
  return text;
}

std::wstring sidString(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"(invalid SID)";
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// A protocol breach or a gone client: the connection ends.
struct Closed {};

class Connection {
public:
  Connection(HANDLE pipe, ServiceConfig& config) : m_pipe(pipe), m_config(config) {}

  void run() {
    try {
      for (;;) request();
    } catch (const Closed&) {
    }
    // The client reads what was written, then meets the end of the pipe.
    FlushFileBuffers(m_pipe);
    CloseHandle(m_pipe);
  }

private:
  // One message of exactly size bytes.
  Bytes read(DWORD size) {
    Bytes b(size, '\0');
    DWORD got = 0;
    if (!ReadFile(m_pipe, b.data(), size, &got, nullptr) || got != size) throw Closed{};
    return b;
  }

  void write(const Bytes& b) {
    DWORD sent = 0;
    if (!WriteFile(m_pipe, b.data(), static_cast<DWORD>(b.size()), &sent, nullptr) || sent != b.size()) throw Closed{};
  }

  void replyItem(LONG status, const std::wstring& text) {
    write(dwordBytes(static_cast<DWORD>(status)));
    if (status == 0 || status == 2) {
      write(dwordBytes(0));
      return;
    }
    const Bytes data = utf16le(text);
    write(dwordBytes(static_cast<DWORD>(data.size())));
    if (!data.empty()) write(data);
  }

  void replyNumber(LONG value) {
    write(dwordBytes(1));
    write(dwordBytes(4));
    write(dwordBytes(static_cast<DWORD>(value)));
  }

  void fail(const std::wstring& text) { replyItem(-1, text); }

  // Answers as the configuration says when it asks for a misbehaving service; true when it did.
  bool misbehave(const std::wstring& behaviour) {
    if (behaviour == L"refuse") {
      fail(m_config.refuseText());
      return true;
    }
    if (behaviour == L"hang") {
      // The request is never answered; the connection stays open until the service ends. The hang
      // event, when configured, tells a waiting test that the request got here.
      const std::wstring eventName = m_config.hangEvent();
      if (!eventName.empty()) {
        if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str()); event != nullptr) {
          SetEvent(event);
          CloseHandle(event);
        }
      }
      for (;;) Sleep(INFINITE);
    }
    if (behaviour == L"close") {
      // The reply stops after its byte count, before the data it announces.
      write(dwordBytes(static_cast<DWORD>(-1)));
      write(dwordBytes(40));
      throw Closed{};
    }
    if (behaviour == L"garbage") {
      write(Bytes("\x13\x37garbage\xFF\xFE\x01 reply", 16));
      throw Closed{};
    }
    return false;
  }

  void request() {
    const DWORD kind = dwordOf(read(4));
    if (kind == kindRunAs) {
      runAs();
    } else if (kind == kindInheritance) {
      inheritance();
    } else {
      m_config.journal(L"kind=" + std::to_wstring(kind));
      fail(L"Unknown request kind " + std::to_wstring(kind));
      throw Closed{};
    }
  }

  void runAs() {
    const DWORD mode = dwordOf(read(4));
    const DWORD sidLength = dwordOf(read(4));
    if (sidLength > SECURITY_MAX_SID_SIZE) throw Closed{};
    const Bytes sid = sidLength != 0 ? read(sidLength) : Bytes();
    if (dwordOf(read(4)) != blockLength) throw Closed{};
    const Bytes block = read(blockLength);
    const DWORD processId = dwordOf(block);
    const DWORD threadId = dwordOf(block.substr(4, 4));
    PSID target = sid.empty() ? nullptr : const_cast<char*>(sid.data());
    const bool validSid = target != nullptr && IsValidSid(target) && GetLengthSid(target) == sidLength;
    m_config.journal(L"kind=1 mode=" + std::to_wstring(mode) + L" sid=" +
                     (validSid ? sidString(target) : std::wstring(L"(invalid)")) + L" pid=" +
                     std::to_wstring(processId) + L" tid=" + std::to_wstring(threadId));
    if (misbehave(m_config.behaviour())) return;
    if (mode != 4 && mode != 5) return fail(L"Unsupported run-as mode " + std::to_wstring(mode));
    if (!validSid) return fail(L"The request carries no valid SID");
    const std::wstring problem = switchThread(target, processId, threadId);
    if (problem.empty()) {
      replyItem(0, L"");
    } else {
      fail(problem);
    }
  }

  // Empty when the thread now runs as the target, else why not.
  std::wstring switchThread(PSID target, DWORD processId, DWORD threadId) {
    ULONG clientProcess = 0;
    if (!GetNamedPipeClientProcessId(m_pipe, &clientProcess)) {
      return L"The caller's process is unknown (error " + std::to_wstring(GetLastError()) + L")";
    }
    if (clientProcess != processId) {
      return L"The request names process " + std::to_wstring(processId) + L", but comes from process " +
             std::to_wstring(clientProcess);
    }
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, target, name, &nameSize, domain, &domainSize, &use)) {
      return L"No account has the SID " + sidString(target);
    }
    BYTE callerSid[SECURITY_MAX_SID_SIZE];
    if (!callerAccount(callerSid)) return L"The caller's account is unknown";
    if (!m_config.allows(callerSid, target)) {
      return sidString(callerSid) + L" may not switch to " + std::wstring(domain) + L"\\" + name;
    }
    HANDLE thread = OpenThread(THREAD_SET_THREAD_TOKEN | THREAD_QUERY_INFORMATION, FALSE, threadId);
    if (thread == nullptr) return L"No thread " + std::to_wstring(threadId);
    std::wstring problem;
    if (GetProcessIdOfThread(thread) != processId) {
      problem = L"Thread " + std::to_wstring(threadId) + L" is not a thread of process " + std::to_wstring(processId);
    } else if (HANDLE token = makeToken(target, problem); token != nullptr) {
      if (!SetThreadToken(&thread, token)) {
        problem = L"Unable to set the thread's token (error " + std::to_wstring(GetLastError()) + L")";
      }
      CloseHandle(token);
    }
    CloseHandle(thread);
    return problem;
  }

  HANDLE makeToken(PSID target, std::wstring& problem) {
    HANDLE token = makeAccountToken(target);
    if (token == nullptr) {
      problem =
          L"Unable to make a token for " + sidString(target) + L" (error " + std::to_wstring(GetLastError()) + L")";
    }
    return token;
  }

  // The account the client's last message was written under.
  bool callerAccount(BYTE (&sid)[SECURITY_MAX_SID_SIZE]) {
    if (!ImpersonateNamedPipeClient(m_pipe)) return false;
    HANDLE token = nullptr;
    bool ok = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) != FALSE;
    // Whatever happened, the service's own identity comes back before anything else runs.
    if (!RevertToSelf()) std::abort();
    if (!ok) return false;
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
         CopySid(SECURITY_MAX_SID_SIZE, sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    CloseHandle(token);
    return ok;
  }

  void inheritance() {
    const DWORD length = dwordOf(read(4));
    if (length > maxPathBytes) throw Closed{};
    const std::wstring path = length != 0 ? fromUtf16le(read(length)) : std::wstring();
    m_config.journal(L"kind=7 path=" + path);
    if (misbehave(m_config.behaviour())) return;
    std::vector<std::pair<LONG, std::wstring>> sources;
    const std::wstring problem = inheritanceSources(path, sources);
    if (!problem.empty()) return fail(problem);
    replyNumber(static_cast<LONG>(sources.size()));
    for (const auto& [gap, ancestor] : sources) {
      replyNumber(gap);
      replyItem(1, ancestor);
    }
    replyItem(0, L"");
  }

  // For each ACE of the path's DACL, in order: how many folders up it comes from (0 for an ACE of
  // the path's own, -1 when no ancestor holds it) and that folder's name. The DACL is read as the
  // caller, so that nobody learns of a DACL they could not read themselves; the ancestors are
  // read as the service.
  std::wstring inheritanceSources(const std::wstring& path, std::vector<std::pair<LONG, std::wstring>>& sources) {
    if (path.empty()) return L"No path to look up";
    if (!ImpersonateNamedPipeClient(m_pipe)) {
      return L"The caller's identity is unknown (error " + std::to_wstring(GetLastError()) + L")";
    }
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                           &dacl, nullptr, &sd);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (!RevertToSelf()) std::abort();
    if (rc != ERROR_SUCCESS) {
      return L"Unable to get the security of " + path + L" (error " + std::to_wstring(rc) + L")";
    }
    std::wstring problem;
    if (dacl != nullptr && dacl->AceCount != 0) {
      const bool container = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
      std::vector<INHERITED_FROMW> from(dacl->AceCount);
      std::wstring name = path;
      const DWORD found = GetInheritanceSourceW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, container,
                                                nullptr, 0, dacl, nullptr, &mapping, from.data());
      if (found == ERROR_SUCCESS) {
        for (const INHERITED_FROMW& f : from) {
          sources.emplace_back(f.GenerationGap, f.AncestorName != nullptr ? std::wstring(f.AncestorName) : L"");
        }
        FreeInheritedFromArray(from.data(), dacl->AceCount, nullptr);
      } else {
        problem = L"Unable to find the inheritance sources of " + path + L" (error " + std::to_wstring(found) + L")";
      }
    }
    LocalFree(sd);
    return problem;
  }

  HANDLE m_pipe;
  ServiceConfig& m_config;
};

} // namespace

void serveConnection(HANDLE pipe, ServiceConfig& config) {
  Connection(pipe, config).run();
}
