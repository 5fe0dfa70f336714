// rmdir -p: the parents an operand's text names, which the prepare step checks and the execute step
// removes while they are empty; "." and ".." end the walk, so the current folder is never one.
#include <gtest/gtest.h>

#include "dirwarden/commands/rmdircommand.h"

#include <string>
#include <vector>

namespace {

TEST(RmdirParents, TheOperandsTextNamesItsParentsNearestFirst) {
  const struct {
    std::wstring operand;
    std::vector<std::wstring> parents;
  } cases[] = {
      {L"a\\b\\c", {L"a\\b", L"a"}},
      {L"a/b\\c\\\\", {L"a/b", L"a"}},
      {L"a", {}},
      {L"a\\", {}},
      {L"C:\\x\\y", {L"C:\\x", L"C:"}},
      {L"\\\\?\\C:\\x", {L"\\\\?\\C:"}},
      {L"\\x\\y", {L"\\x"}},
      {L"a\\..\\b\\c", {L"a\\..\\b"}},
      {L".\\a\\b", {L".\\a"}},
      {L"a\\.\\b", {}},
      {L"x\\..", {}},
      {L"..\\x", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.parents, RmdirCommand::parentFolders(c.operand)) << testing::PrintToString(c.operand);
  }
}

} // namespace
