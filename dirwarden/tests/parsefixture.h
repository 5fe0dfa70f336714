// Shared by the parse tests: a command's parse run on words as the run frame hands them over,
// and the text of the failure an action raises.
#pragma once

#include <gtest/gtest.h>

#include "dirwarden/commands/command.h"
#include "dirwarden/tests/dispatcherfixture.h"

#include <exception>
#include <string>
#include <vector>

namespace parsetest {

// The words after the command word, through the narrow copies the run frame makes for the
// commands that read options.
inline bool parse(Command& command, std::vector<std::wstring> words) {
  words.insert(words.begin(), command.name());
  dispatchtest::Words all(std::move(words));
  if (command.narrowWordsNeeded()) command.narrowArguments(all.count(), all.data());
  return command.parse(all.count() - 1, all.data() + 1);
}

// The text of what the action raised; "" when it raised nothing.
template <class F>
std::string failure(F action) {
  try {
    action();
  } catch (const vexception& e) {
    const std::wstring& text = e.messageText();
    return std::string(text.begin(), text.end());
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

} // namespace parsetest
