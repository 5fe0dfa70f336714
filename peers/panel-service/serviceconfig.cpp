/*
 * Loads the service's settings into maps once, then answers lookups from them and keeps changed
 * passwords on disk. The constructor reads the configuration line by line, with the current
 * section choosing the map that receives each entry. The settings maps stay unchanged after that
 * and are read without a lock. Passwords and the behaviour counter change while connections run,
 * so their methods take m_lock. A password change reaches the file first and memory second.
 */
#include "serviceconfig.h"

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "wire.h"

namespace panelservice {

namespace {

// Strips spaces and tabs only; a text of nothing else becomes empty.
std::wstring trim(const std::wstring& s) {
  const auto first = s.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return std::wstring();
  return s.substr(first, s.find_last_not_of(L" \t") - first + 1);
}

// Holds the critical section for a scope, so early returns and exceptions release it too.
class Locked {
public:
  explicit Locked(CRITICAL_SECTION* s) : m_s(s) { EnterCriticalSection(m_s); }
  ~Locked() { LeaveCriticalSection(m_s); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

private:
  CRITICAL_SECTION* m_s;
};

// KEY=TEXT lines of one file; a line without '=' is an error when strict.
bool readLines(const std::filesystem::path& file, const std::function<void(const std::wstring&, int)>& line) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    line(fromUtf8(raw), number);
  }
  return true;
}

// Splits at the first '=', so "a=b=c" stores "b=c" under "a"; nothing is trimmed, and a repeated
// key keeps its last value. Lines without '=' are skipped. The flag present tells a missing file
// from an empty one.
std::map<std::wstring, std::wstring> loadPasswords(const std::filesystem::path& file, bool& present) {
  std::map<std::wstring, std::wstring> out;
  present = readLines(file, [&](const std::wstring& text, int) {
    const auto eq = text.find(L'=');
    if (eq != std::wstring::npos) out[text.substr(0, eq)] = text.substr(eq + 1);
  });
  return out;
}

} // namespace

ServiceConfig::ServiceConfig(const std::filesystem::path& file) {
  InitializeCriticalSection(&m_lock);
  std::wstring section;
  // Null before the first section and in [behaviour]; both cases return before the store at the
  // end of the lambda, so it is not dereferenced there.
  std::map<std::wstring, std::wstring>* target = nullptr;
  std::wstring prefix;
  std::string failure;
  const bool read = readLines(file, [&](const std::wstring& text, int number) {
    const std::wstring line = trim(text);
    // After the first failure the remaining lines are passed over, so the error reported is the
    // earliest one.
    if (!failure.empty() || line.empty() || line[0] == L'#' || line[0] == L';') return;
    // Tested before the search for '=', so a line such as "[a=b]" counts as a section header.
    if (line.front() == L'[' && line.back() == L']') {
      section = trim(line.substr(1, line.size() - 2));
      prefix.clear();
      if (section == L"values") {
        target = &m_values;
      } else if (section == L"passwords") {
        target = &m_passwords;
      } else if (section == L"errors") {
        target = &m_errors;
      } else if (section == L"behaviour") {
        target = nullptr;
      } else if (section.rfind(L"ext ", 0) == 0) {
        target = &m_ext;
        // A line cannot contain a line feed, so the joined key is unambiguous: KEY under [ext A]
        // is stored as "A\nKEY", the form extValue builds.
        prefix = trim(section.substr(4)) + L'\n';
      } else if (section.rfind(L"component ", 0) == 0) {
        target = &m_components;
        prefix = trim(section.substr(10)) + L'\n';
      } else {
        failure = "line " + std::to_string(number) + ": unknown section";
      }
      return;
    }
    const auto eq = text.find(L'=');
    if (eq == std::wstring::npos || section.empty()) {
      failure = "line " + std::to_string(number) + ": expected NAME=VALUE inside a section";
      return;
    }
    const std::wstring name = trim(text.substr(0, eq));
    // Cut from the untrimmed text to keep blanks in the value: "a = b" gives the name "a" and the
    // value " b".
    const std::wstring value = text.substr(eq + 1);
    if (section == L"behaviour") {
      if (name == L"mode") {
        const std::wstring mode = trim(value);
        if (mode == L"normal")
          m_behaviour = Behaviour::normal;
        else if (mode == L"refuse")
          m_behaviour = Behaviour::refuse;
        else if (mode == L"hang")
          m_behaviour = Behaviour::hang;
        else if (mode == L"close-mid-reply")
          m_behaviour = Behaviour::closeMidReply;
        else if (mode == L"garbage")
          m_behaviour = Behaviour::garbage;
        else
          failure = "line " + std::to_string(number) + ": unknown mode";
      } else if (name == L"times") {
        // Text that is no number gives 0, with which the mode does not apply at all; a negative
        // number sets no limit.
        m_times = std::wcstol(trim(value).c_str(), nullptr, 10);
      } else {
        failure = "line " + std::to_string(number) + ": unknown behaviour setting";
      }
      return;
    }
    (*target)[prefix + name] = value;
  });
  // A constructor that throws gets no destructor call, so the critical section is deleted here by
  // hand.
  if (!read || !failure.empty()) {
    DeleteCriticalSection(&m_lock);
    throw std::runtime_error(read ? failure : "cannot read the configuration file");
  }
  // Appends to the whole name, extension included: "panel.ini" becomes "panel.ini.passwords".
  m_passwordFile = file;
  m_passwordFile += ".passwords";
  bool present = false;
  std::map<std::wstring, std::wstring> stored = loadPasswords(m_passwordFile, present);
  // Replaces the [passwords] entries instead of merging with them; even an empty file leaves none
  // of them.
  if (present) m_passwords = std::move(stored);
}

ServiceConfig::~ServiceConfig() {
  DeleteCriticalSection(&m_lock);
}

std::optional<std::wstring> ServiceConfig::value(const std::wstring& name) const {
  const auto it = m_values.find(name);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

std::optional<std::wstring> ServiceConfig::extValue(const std::wstring& section, const std::wstring& key) const {
  const auto it = m_ext.find(section + L'\n' + key);
  if (it == m_ext.end()) return std::nullopt;
  return it->second;
}

// The number is turned into text to match the key as written: kind 1 finds "1" but not "01".
std::wstring ServiceConfig::componentFact(const std::wstring& package, int kind) const {
  const auto it = m_components.find(package + L'\n' + std::to_wstring(kind));
  return it == m_components.end() ? std::wstring() : it->second;
}

// The key is the method name, one space and the argument, so the argument may itself contain
// spaces.
std::optional<std::wstring> ServiceConfig::error(const wchar_t* method, const std::wstring& argument) const {
  const auto it = m_errors.find(std::wstring(method) + L' ' + argument);
  if (it == m_errors.end()) return std::nullopt;
  return it->second;
}

// Returns a copy made under the lock, because setPassword may replace the whole map right
// afterwards.
std::optional<std::wstring> ServiceConfig::password(const std::wstring& key) {
  Locked lock(&m_lock);
  const auto it = m_passwords.find(key);
  if (it == m_passwords.end()) return std::nullopt;
  return it->second;
}

// An '=' in the key is refused because loading splits at the first one: key "a=b" with value "c"
// would come back as "a" with "b=c". In the value it does no harm.
bool ServiceConfig::setPassword(const std::wstring& key, const std::wstring& value) {
  // A line format cannot keep a line break; such a value is refused rather than cut.
  if (key.empty() || key.find_first_of(L"=\r\n") != std::wstring::npos ||
      value.find_first_of(L"\r\n") != std::wstring::npos)
    return false;
  Locked lock(&m_lock);
  // The change is made on a copy that replaces the map only after the file is written, so a failed
  // write leaves the old passwords in force. The lock spans all of it; otherwise two callers could
  // each start from the old map and one change would be lost.
  std::map<std::wstring, std::wstring> next = m_passwords;
  next[key] = value;
  if (!writePasswords(next)) return false;
  m_passwords = std::move(next);
  return true;
}

// Call with m_lock held: the temporary name is fixed, so two writers would collide. The old file
// stays whole until the final rename replaces it.
bool ServiceConfig::writePasswords(const std::map<std::wstring, std::wstring>& passwords) const {
  namespace fs = std::filesystem;
  fs::path temporary = m_passwordFile;
  temporary += ".new";
  std::error_code ec;
  // A leftover from an interrupted write would keep its own permissions when truncated. A failure
  // here is ignored, as the file is usually absent.
  fs::remove(temporary, ec);
  {
    // Created empty and closed to the others first, then filled: the secrets are never in a
    // file that others may read.
    std::ofstream create(temporary, std::ios::binary | std::ios::trunc);
    if (!create) return false;
  }
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return false;
  }
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const auto& [k, v] : passwords) out << toUtf8(k) << '=' << toUtf8(v) << '\n';
    out.flush();
    // Buffered output may fail only when flushed, so the check follows the flush. The stream is
    // closed before the removal because Windows does not normally delete an open file.
    if (!out) {
      out.close();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, m_passwordFile, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

// With times=2 the first two calls return the configured mode and later ones normal. The starting
// value -1 is never counted down, so the mode then lasts. The count is shared by all connections,
// hence the lock.
Behaviour ServiceConfig::nextBehaviour() {
  Locked lock(&m_lock);
  if (m_times == 0) return Behaviour::normal;
  if (m_times > 0) --m_times;
  return m_behaviour;
}

} // namespace panelservice
