// Kind-7 requests.
#include "dirwarden/app/inheritancequery.h"

#include "base/runtime/catchladder.h"
#include "base/runtime/criticalsectionlock.h"
#include "base/runtime/format.h"
#include "base/runtime/raise.h"
#include "base/runtime/startup.h"
#include "dirwarden/app/runasconnection.h"
#include "dirwarden/app/runasprotocol.h"

// The lock is held from the first byte sent to the last item read, because requests share one
// connection and replies carry nothing here that tells them apart. A failure midway discards the
// pairs collected so far.
std::vector<std::pair<std::int32_t, std::wstring>> InheritanceQuery::query() {
  V_TRY {
    const auto messages = runasprotocol::inheritanceRequest(m_path);
    std::vector<std::pair<std::int32_t, std::wstring>> result;
    VCriticalSectionLock lock(&startup::runAsRequestLock());
    try {
      runasconnection::sendRequest(messages);
      // The reply is a count, that many number and text items, then one closing item: a count of 2
      // means 1 + 4 + 1 = 6 items.
      const LONG count = runasconnection::readNumber();
      if (count < 0) raiseError(L"Invalid answer from server: (%s)", 0, format(L"%d", static_cast<int>(count)).c_str());
      for (LONG i = 0; i < count; ++i) {
        const LONG number = runasconnection::readNumber();
        result.emplace_back(static_cast<std::int32_t>(number), runasconnection::readReply());
      }
      // Read even when the count is 0, or the next request would take this item as its own reply;
      // a failure status in it raises.
      runasconnection::readReply();
    } catch (const ThreadCancelation::ThreadUnwind&) {
      runasconnection::dropConnection();
      throw;
    } catch (...) {
      // The items after a failed one are still in the pipe: the next request must not read them.
      runasconnection::dropConnection();
      throw;
    }
    return result;
  }
  V_CATCH("InheritanceQuery::query", format(L"inheritance of %s", m_path.c_str()));
}
