// `winsim eventlog`: lists or clears the records of the machine's event log.
//
//   winsim eventlog [--log L] [--source S]           one line per record, oldest first
//   winsim eventlog --clear [--log L] [--source S]   removes those records (prints nothing)
//
// A record's line is UTF-8, its fields separated by one tab, in this order (a stable form that
// scripts may cut):
//   number  time  log  source  type  category  event-id  user  pid  data  string1  string2 ...
// time is UTC as YYYY-MM-DDTHH:MM:SSZ; type is one of success, error, warning, information,
// audit-success, audit-failure (else the number); user is the SID string or "-"; data is the
// raw data in lower-case hexadecimal or "-"; each insertion string is one field, in which a
// backslash, tab, line feed and carriage return are written \\ \t \n \r and any other control
// character \xHH. Log and source names are matched without regard to case.
#include <windows.h>

#include "core/text.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

namespace winsim::tool {
namespace {

const char* typeName(WORD type) {
  switch (type) {
    case EVENTLOG_SUCCESS:
      return "success";
    case EVENTLOG_ERROR_TYPE:
      return "error";
    case EVENTLOG_WARNING_TYPE:
      return "warning";
    case EVENTLOG_INFORMATION_TYPE:
      return "information";
    case EVENTLOG_AUDIT_SUCCESS:
      return "audit-success";
    case EVENTLOG_AUDIT_FAILURE:
      return "audit-failure";
    default:
      return nullptr;
  }
}

std::string escaped(const std::wstring& text) {
  std::string in = winsim::utf16ToUtf8(text);
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out.push_back(ch);
        }
    }
  }
  return out;
}

std::string line(const winsim::EventLogRecord& r) {
  std::string out = std::to_string(r.number);
  out += '\t';
  char when[32];
  std::time_t t = static_cast<std::time_t>(r.timeGenerated);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  out += when;
  out += '\t';
  out += escaped(r.log);
  out += '\t';
  out += escaped(r.source);
  out += '\t';
  const char* type = typeName(r.type);
  out += type != nullptr ? std::string(type) : std::to_string(r.type);
  out += '\t';
  out += std::to_string(r.category);
  out += '\t';
  out += std::to_string(r.eventId);
  out += '\t';
  out += r.userSid.empty() ? std::string("-") : winsim::utf16ToUtf8(r.userSid);
  out += '\t';
  out += std::to_string(r.processId);
  out += '\t';
  if (r.data.empty()) {
    out += '-';
  } else {
    for (BYTE b : r.data) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b);
      out += hex;
    }
  }
  for (const std::wstring& s : r.strings) {
    out += '\t';
    out += escaped(s);
  }
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: winsim eventlog [--log LOG] [--source SOURCE]\n"
               "       winsim eventlog --clear [--log LOG] [--source SOURCE]\n");
  return 2;
}

} // namespace

int verbEventlog(int argc, char** argv) {
  std::wstring log, source;
  bool clear = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--clear") == 0) {
      clear = true;
    } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      log = winsim::utf8ToUtf16(argv[++i]);
    } else if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) {
      source = winsim::utf8ToUtf16(argv[++i]);
    } else {
      return usage();
    }
  }
  if (clear) {
    winsim::clearEventLog(log, source);
    return 0;
  }
  for (const winsim::EventLogRecord& r : winsim::readEventLog(log, source)) {
    std::string text = line(r);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace winsim::tool
