// RPC UUIDs: kinds, text form and parsing.
#include <windows.h>

#include <rpc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// The runtime allocates the string, so it is copied into the result before RpcStringFreeW releases
// it.
std::wstring text(UUID id) {
  RPC_WSTR s = nullptr;
  EXPECT_EQ(RPC_S_OK, UuidToStringW(&id, &s));
  std::wstring out(reinterpret_cast<wchar_t*>(s));
  EXPECT_EQ(RPC_S_OK, RpcStringFreeW(&s));
  return out;
}

RPC_STATUS parse(const wchar_t* s, UUID* id) {
  return UuidFromStringW(reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(s)), id);
}

} // namespace

TEST(Rpc, RandomAndSequentialUuidsCarryTheirVersions) {
  UUID a{}, b{};
  ASSERT_EQ(RPC_S_OK, UuidCreate(&a));
  ASSERT_EQ(RPC_S_OK, UuidCreate(&b));
  EXPECT_NE(a, b);
  // The top four bits of Data3 hold the version, and 4 marks a random UUID. The top two bits of
  // Data4[0] hold the variant, so that byte must lie between 0x80 and 0xBF.
  EXPECT_EQ(4, a.Data3 >> 12);
  EXPECT_EQ(0x80, a.Data4[0] & 0xC0);

  UUID s1{}, s2{};
  RPC_STATUS st = UuidCreateSequential(&s1);
  // RPC_S_UUID_LOCAL_ONLY still delivers a UUID, but one guaranteed unique only on this computer,
  // so both results count as success.
  ASSERT_TRUE(st == RPC_S_OK || st == RPC_S_UUID_LOCAL_ONLY) << st;
  st = UuidCreateSequential(&s2);
  ASSERT_TRUE(st == RPC_S_OK || st == RPC_S_UUID_LOCAL_ONLY) << st;
  EXPECT_NE(s1, s2);
  EXPECT_EQ(1, s1.Data3 >> 12);
  // Made in a quick run, they stay distinct and come from one node.
  std::set<std::wstring> seen;
  for (int i = 0; i < 2000; ++i) {
    UUID next{};
    st = UuidCreateSequential(&next);
    ASSERT_TRUE(st == RPC_S_OK || st == RPC_S_UUID_LOCAL_ONLY) << st;
    // The last six bytes of Data4 are the node. The two before them belong to the clock sequence
    // and are left out because they may change.
    EXPECT_EQ(0, std::memcmp(s1.Data4 + 2, next.Data4 + 2, 6));
    seen.insert(text(next));
  }
  // The set drops duplicates, so any repeated UUID would make it smaller than 2000.
  EXPECT_EQ(2000u, seen.size());
}

TEST(Rpc, TextIsLowerCaseHexWithHyphensAndNoBraces) {
  // Data4 is printed byte by byte, its first two bytes forming the fourth group and the other six
  // the last one.
  UUID id = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(L"12345678-9abc-def0-0123-456789abcdef", text(id));
  UUID fresh{};
  ASSERT_EQ(RPC_S_OK, UuidCreate(&fresh));
  std::wstring t = text(fresh);
  ASSERT_EQ(36u, t.size());
  UUID back{};
  ASSERT_EQ(RPC_S_OK, parse(t.c_str(), &back));
  EXPECT_EQ(fresh, back);
}

TEST(Rpc, ParsingAcceptsEitherCaseAndRefusesOtherForms) {
  UUID id{};
  ASSERT_EQ(RPC_S_OK, parse(L"12345678-9ABC-def0-0123-456789ABCDEF", &id));
  EXPECT_EQ(0x12345678u, id.Data1);
  EXPECT_EQ(0x9ABC, id.Data2);
  EXPECT_EQ(0xDEF0, id.Data3);
  EXPECT_EQ(0xEF, id.Data4[7]);
  // In turn: braces, one digit short, one digit too many, a missing first hyphen, a letter that
  // isn't hex, and no text. The fourth still has 36 characters, so a check of the length alone
  // would let it through.
  for (const wchar_t* bad : {L"{12345678-9abc-def0-0123-456789abcdef}", L"12345678-9abc-def0-0123-456789abcde",
                             L"12345678-9abc-def0-0123-456789abcdef0", L"123456789abc-def0-0123-456789abcdef0",
                             L"12345678-9abc-def0-0123-456789abcdeg", L""}) {
    EXPECT_EQ(RPC_S_INVALID_STRING_UUID, parse(bad, &id)) << bad;
  }
  // A null string is not an error, unlike the empty one above. It yields the nil UUID, which must
  // overwrite what id held from the earlier parse.
  ASSERT_EQ(RPC_S_OK, UuidFromStringW(nullptr, &id));
  EXPECT_EQ(UUID{}, id);
}
