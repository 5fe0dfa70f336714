// The execute steps of the creation commands: mkdir, --ex-create-directory, touch, --ex-touch,
// mv2tempnam and cp2tempnam.
#include "base/fs/createfile.h"
#include "base/fs/direntry.h"
#include "base/fs/longpath.h"
#include "base/runtime/format.h"
#include "base/runtime/handleholder.h"
#include "base/runtime/raise.h"
#include "dirwarden/commands/cp2tempnamcommand.h"
#include "dirwarden/commands/excreatedirectorycommand.h"
#include "dirwarden/commands/extouchcommand.h"
#include "dirwarden/commands/mkdircommand.h"
#include "dirwarden/commands/mv2tempnamcommand.h"
#include "dirwarden/commands/touchcommand.h"
#include "dirwarden/fileops/tempname.h"
#include "dirwarden/output/commandoutput.h"
#include "dirwarden/output/xmlerror.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

namespace {

// Backup semantics let folders be touched like files.
void openForTimes(HandleHolder& holder, const std::wstring& path) {
  createFile(holder, std::wstring(), path, FILE_WRITE_ATTRIBUTES,
             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
             15);
}

// Seconds since 1970 as a UTC calendar time, by the proleptic Gregorian calendar, so that no runtime
// library's range of gmtime limits the times a reference file can carry.
SYSTEMTIME utcSystemTime(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  std::int64_t weekDay = (days + 4) % 7; // 1970-01-01 was a Thursday
  if (weekDay < 0) weekDay += 7;
  SYSTEMTIME time{};
  // Years outside a WORD wrap into ones SystemTimeToFileTime refuses (it takes 1601 to 30827).
  time.wYear = static_cast<WORD>(year < 0 || year > 0xFFFF ? 0xFFFF : year);
  time.wMonth = static_cast<WORD>(month);
  time.wDayOfWeek = static_cast<WORD>(weekDay);
  time.wDay = static_cast<WORD>(day);
  time.wHour = static_cast<WORD>(rest / 3600);
  time.wMinute = static_cast<WORD>(rest / 60 % 60);
  time.wSecond = static_cast<WORD>(rest % 60);
  return time;
}

// The text of the calendar time as asctime writes it, without its line end.
std::wstring ascText(const SYSTEMTIME& time) {
  static const wchar_t* const days[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
  static const wchar_t* const months[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                          L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
  return format(L"%s %s %02u %02u:%02u:%02u %u", days[time.wDayOfWeek % 7], months[(time.wMonth + 11) % 12],
                unsigned(time.wDay), unsigned(time.wHour), unsigned(time.wMinute), unsigned(time.wSecond),
                unsigned(time.wYear));
}

FILETIME secondsToFileTime(std::int64_t seconds) {
  const SYSTEMTIME time = utcSystemTime(seconds);
  FILETIME result{};
  if (!SystemTimeToFileTime(&time, &result)) {
    const DWORD code = GetLastError();
    raiseError(L"Fail to convert system time (%s)", code, ascText(time).c_str());
  }
  return result;
}

// The XML commands answer every failure with their error document and print nothing on success.
template <typename Work>
void answerInXml(Work&& work) {
  std::wstring message;
  const XmlErrorCode code = mapXmlErrors(std::forward<Work>(work), message);
  if (code != XmlErrorCode::None) commandOutput(L"%s", resultXmlError(code, message).c_str());
}

} // namespace

void MkdirCommand::execute() {
  for (const std::wstring& operand : operands) {
    if (parents) {
      createDirectories(operand, nullptr, 1);
    } else {
      createDirectory(std::wstring(), operand, nullptr, 15);
    }
  }
}

void ExCreateDirectoryCommand::execute() {
  answerInXml([this] { createDirectories(path, nullptr, 1); });
}

void TouchCommand::execute() {
  // Neither flag or -m alone: the last-write time; -a, alone or with -m: the last-access time.
  const bool accessTime = (times & 2) != 0;
  std::int64_t seconds = stamp;
  if (!reference.empty()) {
    const DirEntry entry = readDirEntry(reference);
    seconds = accessTime ? entry.lastAccessTime : entry.lastWriteTime;
  } else if (seconds == -1) {
    seconds = static_cast<std::int64_t>(std::time(nullptr));
  }
  const FILETIME newTime = secondsToFileTime(seconds);
  for (const std::wstring& operand : operands) {
    HandleHolder file;
    openForTimes(file, operand);
    if (!SetFileTime(file.get(), nullptr, accessTime ? &newTime : nullptr, accessTime ? nullptr : &newTime)) {
      raiseError(L"Unable to set a timestamp to the file (%s)", 0, operand.c_str());
    }
  }
}

void ExTouchCommand::execute() {
  answerInXml([this] {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    FILETIME newTime{};
    if (!SystemTimeToFileTime(&now, &newTime)) {
      raiseError(L"Unable to convert system time to file time", GetLastError());
    }
    HandleHolder file;
    openForTimes(file, path);
    if (!SetFileTime(file.get(), nullptr, nullptr, &newTime)) {
      const DWORD code = GetLastError();
      raiseError(L"Unable to set a timestamp to the file (%s)", code, path.c_str());
    }
  });
}

void Mv2TempnamCommand::execute() {
  const std::wstring name = moveToTempName(std::wstring(), source, targetFolder, prefix, 15);
  commandOutput(L"%s\n", stripLongPathPrefix(name).c_str());
}

void Cp2TempnamCommand::execute() {
  const std::wstring name = copyToTempName(std::wstring(), source, targetFolder, prefix, 15);
  commandOutput(L"%s\n", stripLongPathPrefix(name).c_str());
}
