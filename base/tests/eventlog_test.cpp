// The event log's registry keys (the panel's log, its sources) and the program's file names; what
// reaches the log itself is tested in eventlog_records_test.linux.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/runtime/eventlog.h"
#include "base/runtime/vexception.h"
#include "base/tests/eventlogtestsupport.h"

#include <string>
#include <vector>

using namespace eventlogtest;

TEST(EventLogKeys, CreateEventLogMakesTheKeyOnceWithItsSizeAndRetention) {
  createEventLog(L"DwFresh");
  // Retention starts at 1 so that the expected 0 must have been read from the registry. The size
  // 0x800000 is 8 MiB.
  DWORD maxSize = 0, retention = 1;
  ASSERT_TRUE(readDword(kEventLogKey + L"DwFresh", L"MaxSize", maxSize));
  ASSERT_TRUE(readDword(kEventLogKey + L"DwFresh", L"Retention", retention));
  EXPECT_EQ(0x800000u, maxSize);
  EXPECT_EQ(0u, retention);

  // An existing log keeps its own values.
  setDword(kEventLogKey + L"DwKept", L"MaxSize", 4096);
  createEventLog(L"DwKept");
  ASSERT_TRUE(readDword(kEventLogKey + L"DwKept", L"MaxSize", maxSize));
  EXPECT_EQ(4096u, maxSize);
  // Retention was not set above, so its absence shows that an existing log is not even completed
  // with missing values.
  EXPECT_FALSE(readDword(kEventLogKey + L"DwKept", L"Retention", retention));
}

TEST(EventLogKeys, RegisterEventSourceWritesTheSourceKeyIntoThePanelLog) {
  // With the panel's value gone, the first registration can succeed only through the file passed
  // to it.
  removeMessageFile();
  HANDLE h = registerEventSource(L"dw-given-file", L"D:\\messages.dll");
  ASSERT_NE(nullptr, h);
  DeregisterEventSource(h);
  const std::wstring sourceKey = kEventLogKey + L"Tarvo\\dw-given-file";
  DWORD types = 0;
  ASSERT_TRUE(readDword(sourceKey, L"TypesSupported", types));
  // 7 is error (1), warning (2) and information (4) together.
  EXPECT_EQ(7u, types);
  EXPECT_EQ(L"D:\\messages.dll", readString(sourceKey, L"EventMessageFile"));
  DWORD maxSize = 0;
  // Registering a source also creates the panel's log, with its size, if it is not there yet.
  EXPECT_TRUE(readDword(kEventLogKey + L"Tarvo", L"MaxSize", maxSize));

  // Without a file: the panel's "TarvoService" value, and none is a registry failure.
  EXPECT_THROW(registerEventSource(L"dw-default-file", L""), vexception);
  setMessageFile();
  h = registerEventSource(L"dw-default-file", L"");
  ASSERT_NE(nullptr, h);
  DeregisterEventSource(h);
  EXPECT_EQ(kMessageFile, readString(kEventLogKey + L"Tarvo\\dw-default-file", L"EventMessageFile"));

  // The source key is written again at every registration.
  setString(kEventLogKey + L"Tarvo\\dw-default-file", L"EventMessageFile", L"stale");
  DeregisterEventSource(registerEventSource(L"dw-default-file", L""));
  EXPECT_EQ(kMessageFile, readString(kEventLogKey + L"Tarvo\\dw-default-file", L"EventMessageFile"));
}

TEST(ProgramNames, FileBaseName) {
  // Both kinds of slash separate folders, and only the last dot of the last part starts the
  // extension: "archive.tar.gz" gives "archive.tar", while the dot in "dir.d" does not count. A
  // path that ends in a slash has an empty base name.
  const struct {
    const wchar_t* path;
    const wchar_t* base;
  } cases[] = {
      {L"C:/dir/prog.exe", L"prog"},
      {L"C:\\dir\\prog.exe", L"prog"},
      {L"prog", L"prog"},
      {L"C:\\dir\\archive.tar.gz", L"archive.tar"},
      {L"C:\\dir.d\\noext", L"noext"},
      {L"", L""},
      {L"C:\\dir\\", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.base, fileBaseName(c.path)) << c.path;
}

TEST(ProgramNames, ModuleFileNameUsesBackslashes) {
  std::wstring expected = programPath();
  // The program path may come with forward slashes, which moduleFileName turns into backslashes,
  // so the expected text is converted the same way.
  for (wchar_t& c : expected) {
    if (c == L'/') c = L'\\';
  }
  EXPECT_EQ(expected, moduleFileName(nullptr));
  EXPECT_EQ(fileBaseName(expected), programBaseName());
  // Guards the comparison above, which two empty names would pass as well.
  EXPECT_FALSE(programBaseName().empty());
}
