// The run-as service's messages, byte for byte.
#include <gtest/gtest.h>

#include <windows.h>

#include "dirwarden/app/runasprotocol.h"

#include <string>
#include <vector>

namespace {

using runasprotocol::Message;

Message bytes(std::initializer_list<unsigned> values) {
  Message m;
  for (unsigned v : values) m.push_back(static_cast<char>(v));
  return m;
}

// S-1-5-21-1-2-3-500: revision 1, 5 sub-authorities, authority 5, then little-endian RIDs.
Message sampleSidBytes() {
  return bytes({1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xF4, 1, 0, 0});
}

TEST(RunAsProtocol, PipeName) {
  EXPECT_EQ(std::wstring(L"\\\\.\\pipe\\TRV_pipe {110D2F0F-F073-4021-AB73-C7886FB9BD1E}"), runasprotocol::pipeName);
}

TEST(RunAsProtocol, KindOneIsSixMessagesWithTheCallersIds) {
  Message sid = sampleSidBytes();
  auto messages = runasprotocol::runAsRequest(5, reinterpret_cast<const SID*>(sid.data()), 0x01020304, 0xA0B0C0D0);
  std::vector<Message> expected = {
      bytes({1, 0, 0, 0}),  bytes({5, 0, 0, 0}),
      bytes({28, 0, 0, 0}), sid,
      bytes({24, 0, 0, 0}), bytes({4, 3, 2, 1, 0xD0, 0xC0, 0xB0, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
  };
  EXPECT_EQ(expected, messages);
  EXPECT_EQ(bytes({4, 0, 0, 0}), runasprotocol::runAsRequest(4, reinterpret_cast<const SID*>(sid.data()), 1, 2)[1]);
}

TEST(RunAsProtocol, KindOneWithoutSidSendsNoSidMessage) {
  auto messages = runasprotocol::runAsRequest(5, nullptr, 7, 8);
  ASSERT_EQ(5u, messages.size());
  EXPECT_EQ(bytes({0, 0, 0, 0}), messages[2]);
  EXPECT_EQ(bytes({24, 0, 0, 0}), messages[3]);
}

TEST(RunAsProtocol, KindSevenCarriesThePathAsUtf16le) {
  // A character outside the BMP is two units, four bytes.
  auto messages = runasprotocol::inheritanceRequest(L"C:\\a\xE9\xD83D\xDE00");
  std::vector<Message> expected = {
      bytes({7, 0, 0, 0}),
      bytes({14, 0, 0, 0}),
      bytes({'C', 0, ':', 0, '\\', 0, 'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}),
  };
  EXPECT_EQ(expected, messages);
  EXPECT_EQ((std::vector<Message>{bytes({7, 0, 0, 0}), bytes({0, 0, 0, 0})}), runasprotocol::inheritanceRequest(L""));
}

TEST(RunAsProtocol, ReplyItems) {
  EXPECT_EQ((std::vector<Message>{bytes({0, 0, 0, 0}), bytes({0, 0, 0, 0})}), runasprotocol::textItem(0, L"ignored"));
  EXPECT_EQ((std::vector<Message>{bytes({2, 0, 0, 0}), bytes({0, 0, 0, 0})}), runasprotocol::textItem(2, L"x"));
  EXPECT_EQ((std::vector<Message>{bytes({0xFF, 0xFF, 0xFF, 0xFF}), bytes({4, 0, 0, 0}), bytes({'n', 0, 'o', 0})}),
            runasprotocol::textItem(-1, L"no"));
  EXPECT_EQ((std::vector<Message>{bytes({1, 0, 0, 0}), bytes({4, 0, 0, 0}), bytes({0xFE, 0xFF, 0xFF, 0xFF})}),
            runasprotocol::numberItem(-2));
  EXPECT_EQ((std::vector<Message>{bytes({1, 0, 0, 0}), bytes({0, 0, 0, 0})}), runasprotocol::textItem(1, L""));
}

TEST(RunAsProtocol, ModeNames) {
  const wchar_t* names[] = {
      L"SUID",           L"kill user processes",      L"simple run as user", L"simple run as user impersonated",
      L"run as user",    L"run as user impersonated", L"impersonate",        L"impersonate without profile",
      L"invalid command"};
  for (DWORD mode = 0; mode <= 8; ++mode) EXPECT_EQ(std::wstring(names[mode]), runasprotocol::modeName(mode)) << mode;
  EXPECT_EQ(std::wstring(L"invalid command"), runasprotocol::modeName(0xFFFFFFFFu));
}

} // namespace
