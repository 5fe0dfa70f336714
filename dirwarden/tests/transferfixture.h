// A test folder with a source file and an empty target folder, for the transfer tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/tests/fstestfolder.h"
#include "dirwarden/tests/filehelpers.h"

namespace transferfixture {

using filehelpers::names;
using filehelpers::narrow;
using filehelpers::readFile;

// src\a.txt holding "alpha", and an empty dst.
class TransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    FsTestFolder::makeFolder(folder / L"src");
    FsTestFolder::makeFolder(folder / L"dst");
    FsTestFolder::writeFile(source(), "alpha");
  }

  std::wstring source() const { return folder / L"src\\a.txt"; }
  std::wstring target() const { return folder / L"dst"; }

  FsTestFolder folder;
};

} // namespace transferfixture
