// Stand-in for the logger's event-log sink until the event-log code of this library lands (it
// replaces this file): without a sink every report counts as refused.
#include "base/runtime/logger.h"

bool LogManager::reportEvent(int level, const std::wstring& text) { return false; }

HANDLE LogManager::getEventLog() { return nullptr; }

const std::wstring& LogManager::eventSourceName() { return m_eventSourceName; }
