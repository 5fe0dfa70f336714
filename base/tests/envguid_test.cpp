// Environment variables and GUID text.
#include "base/runtime/envvar.h"
#include "base/runtime/guid.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>

TEST(EnvVariable, UnsetAndEmptyVariablesGiveAnEmptyText) {
  SetEnvironmentVariableW(L"DW_ENVVAR_UNSET", nullptr);
  EXPECT_EQ(L"", getEnvVariable(L"DW_ENVVAR_UNSET"));
  // The system answers 0 for an empty value and leaves the last error as it was: an old error
  // must not turn an empty value into a failure.
  ASSERT_TRUE(SetEnvironmentVariableW(L"DW_ENVVAR_EMPTY", L""));
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(L"", getEnvVariable(L"DW_ENVVAR_EMPTY"));
}

TEST(EnvVariable, ValuesOfAnyLengthAreReadWhole) {
  for (std::size_t length : {1u, 254u, 255u, 256u, 600u, 5000u}) {
    std::wstring value(length, L'v');
    value.back() = L'!';
    ASSERT_TRUE(SetEnvironmentVariableW(L"DW_ENVVAR_LONG", value.c_str()));
    EXPECT_EQ(value, getEnvVariable(L"DW_ENVVAR_LONG")) << length;
  }
  EXPECT_EQ(getEnvVariable(L"DW_ENVVAR_LONG"), getEnvVariable(L"dw_envvar_long"));
}

TEST(GuidString, LowerCaseTextOfTheKindAsked) {
  for (bool random : {true, false}) {
    std::wstring a = guidString(random);
    std::wstring b = guidString(random);
    ASSERT_EQ(36u, a.size()) << a;
    EXPECT_NE(a, b);
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        EXPECT_EQ(L'-', a[i]) << a;
      } else {
        EXPECT_TRUE(std::iswxdigit(static_cast<wint_t>(a[i])) && !std::iswupper(static_cast<wint_t>(a[i]))) << a;
      }
    }
    // The version digit: 4 for a random UUID, 1 for a sequential (time-based) one.
    EXPECT_EQ(random ? L'4' : L'1', a[14]) << a;
  }
}
