// vexception, the raising operations, the error texts and the catch ladder.
#include <windows.h>
#include <comdef.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>

#include "base/runtime/buffers.h"
#include "base/runtime/catchladder.h"
#include "base/runtime/codepage.h"
#include "base/runtime/raise.h"
#include "base/runtime/runtimeerrors.h"
#include "base/runtime/vexception.h"

namespace {

// The platform's own text of a code, unexpanded, with all its trailing line ends, or empty.
std::wstring platformText(DWORD code) {
  wchar_t buffer[1024];
  // No insert arguments are passed, so placeholders such as %1 have to be left as they are instead
  // of being filled in.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 1024, nullptr);
  // The length is 0 when the platform has no text for the code, which gives the empty result that
  // tests use to recognise unknown codes.
  return std::wstring(buffer, n);
}

// Works on its own copy and strips every trailing line end, not just one; spaces stay.
std::wstring trimmed(std::wstring text) {
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  return text;
}

// The inner half of a chain of two ladders: the raise records the first location, this ladder
// appends the second and outer appends the third.
void inner() {
  V_TRY {
    raiseOsError(L"CreateFile", ERROR_FILE_NOT_FOUND, SourceLocation(L"open(x)", "Inner::raise", 10));
  }
  V_CATCH("Inner::open", format(L"open(%s)", L"a.txt"));
}

void outer() {
  V_TRY {
    inner();
  }
  V_CATCH("Outer::run", std::wstring(L"run"));
}

} // namespace

TEST(VException, FullTextListsLocationsInnermostFirst) {
  vexception bare(L"plain");
  EXPECT_EQ(L"plain", bare.fullMessage());
  EXPECT_EQ(L"plain", bare.message()); // the Debug switch is off on a fresh machine
  vexception e(L"M", SourceLocation(L"C", "F", 40));
  e.addLocation(SourceLocation(L"", "G", -3));
  EXPECT_EQ(L"M\n   at C(F line 40)\n   at (G line -3)", e.fullMessage());
  vexception copy = e;
  EXPECT_EQ(e.fullMessage(), copy.fullMessage());
}

// Checks that a code raises T with its code, text and single location. The handler also accepts
// classes derived from T, so a pass for vosexception does not by itself rule out a subclass.
template <class T>
void expectRaised(DWORD code) {
  try {
    raiseOsError(L"Call", code, SourceLocation(L"ctx", "F", 1));
  } catch (const T& e) {
    EXPECT_EQ(code, e.code());
    EXPECT_EQ(osErrorMessage(code, L"Call"), e.messageText());
    ASSERT_EQ(1u, e.locations().size());
    EXPECT_EQ(L"ctx", e.locations()[0].context);
    return;
  } catch (...) {
  }
  // Reached when nothing was thrown or when the exception was not a T, since a match has already
  // returned.
  ADD_FAILURE() << "code " << code << " did not raise its class";
}

TEST(VException, OsErrorClassesByCode) {
  expectRaised<VFileNotFoundException>(2);
  expectRaised<VPathNotFoundException>(3);
  expectRaised<VAccessDeniedException>(5);
  expectRaised<VOutOfMemoryException>(14);
  expectRaised<VSharingViolationException>(32);
  expectRaised<VEOFException>(38);
  expectRaised<VFileExistsException>(80);
  expectRaised<VInsufficientBufferException>(122);
  expectRaised<VAlreadyExistsException>(183);
  expectRaised<VServiceDoesNotExistException>(1060);
  expectRaised<VPasswordTooShortException>(2245);
  expectRaised<vosexception>(87);
  // A code without a class of its own is none of the others.
  EXPECT_THROW(
      {
        try {
          // If 87 raised one of the two classes caught here, the empty handler would swallow it
          // and EXPECT_THROW would see no exception.
          raiseOsError(nullptr, 87, SourceLocation());
        } catch (const VFileNotFoundException&) {
        } catch (const VAccessDeniedException&) {
        }
      },
      vosexception);
}

TEST(VException, LaddersAppendLocationsAndDropTheSubclass) {
  try {
    outer();
    FAIL();
  } catch (const vosexception&) {
    // This handler has to stand before the one for the base class, which would otherwise catch a
    // vosexception as well and hide that the subclass survived.
    FAIL() << "the subclass must not pass a ladder";
  } catch (const vexception& e) {
    std::wstring text = trimmed(platformText(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(text + L" (Error code 2) at CreateFile", e.messageText());
    // One location from the raise and one from each of the two ladders, innermost first.
    ASSERT_EQ(3u, e.locations().size());
    EXPECT_EQ("Inner::raise", e.locations()[0].function);
    EXPECT_EQ(L"open(a.txt)", e.locations()[1].context);
    EXPECT_EQ("Inner::open", e.locations()[1].function);
    EXPECT_EQ("Outer::run", e.locations()[2].function);
    // The search text stops before the line number, which changes whenever this source is edited.
    EXPECT_NE(std::wstring::npos, e.fullMessage().find(L"\n   at open(a.txt)(Inner::open line "));
  }
}

TEST(VException, LadderRungs) {
  // Runs the body inside a ladder and returns the resulting vexception by value, so a rung can be
  // checked in one line. A body that throws nothing gives the marker text, which none of the
  // expectations accept.
  auto run = [](auto body) -> vexception {
    try {
      V_TRY {
        body();
      }
      V_CATCH("Test::rung", std::wstring(L"rung"));
    } catch (const vexception& e) {
      return e;
    }
    return vexception(L"nothing thrown");
  };
  vexception standard = run([] { throw std::runtime_error("caf\xE9 failed"); });
  EXPECT_EQ(L"caf\u00e9 failed", standard.messageText());
  ASSERT_EQ(1u, standard.locations().size());
  EXPECT_EQ(L"rung", standard.locations()[0].context);
  // An int matches no typed rung, so it ends in the catch-all with its fixed text.
  vexception other = run([] { throw 42; });
  EXPECT_EQ(L"Unexpected error", other.messageText());
  vexception runtime = run([] { throw RunTime::AccessDeniedException("denied"); });
  EXPECT_EQ(L"denied", runtime.messageText());

  // The COM rung puts the context into the message and keeps an empty one in the location.
  vexception com = run([] { throw _com_error(E_FAIL); });
  // The system's part of the message is taken from _com_error itself, which keeps the test
  // independent of the machine's language.
  std::wstring system = std::wstring(_com_error(E_FAIL).ErrorMessage());
  EXPECT_EQ(system + L" (COM Error 80004005) at rung", com.messageText());
  ASSERT_EQ(1u, com.locations().size());
  EXPECT_EQ(L"", com.locations()[0].context);
  EXPECT_EQ("Test::rung", com.locations()[0].function);

  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(S_OK, CreateErrorInfo(&create));
  create->SetDescription(const_cast<LPOLESTR>(L"the details"));
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  // The reference obtained through info keeps the object alive after this release.
  create->Release();
  // The _com_error takes over the reference in info, so the test does not release it.
  vexception described(_com_error(E_INVALIDARG, info), L"ctx", "F::g", 7);
  EXPECT_EQ(
      std::wstring(_com_error(E_INVALIDARG).ErrorMessage()) + L" (COM Error 80070057, Description: the details) at ctx",
      described.messageText());
}

TEST(VException, TheContextIsBuiltOnlyOnFailureAndCancellationPasses) {
  // Counts how often the context expression is evaluated; a ladder that built it in advance would
  // leave 1 here instead of 0.
  int built = 0;
  auto context = [&] {
    ++built;
    return std::wstring(L"c");
  };
  V_TRY {}
  V_CATCH("Test::quiet", context());
  EXPECT_EQ(0, built);
  // Becomes true only if ThreadUnwind arrives with its own type. Had the ladder converted it, the
  // handler below would not match and the test would fail.
  bool unwound = false;
  try {
    V_TRY {
      throw ThreadCancelation::ThreadUnwind();
    }
    V_CATCH("Test::cancel", context());
  } catch (const ThreadCancelation::ThreadUnwind&) {
    unwound = true;
  }
  EXPECT_TRUE(unwound);
  EXPECT_EQ(0, built);
}

TEST(ErrorTexts, OsErrorMessage) {
  std::wstring text = trimmed(platformText(ERROR_ACCESS_DENIED));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text + L" (Error code 5)", osErrorMessage(5, nullptr));
  EXPECT_EQ(text + L" (Error code 5) at CreateFile", osErrorMessage(5, L"CreateFile"));
  // The fallback is reached only if the platform has no text for this code. It then prints the
  // code in decimal: 0x20001234 is 536870912 + 4660 = 536875572.
  ASSERT_TRUE(platformText(0x20001234).empty());
  EXPECT_EQ(L"Unknown error (Error code 536875572)", osErrorMessage(0x20001234, nullptr));
  EXPECT_EQ(trimmed(platformText(ERROR_OUTOFMEMORY)) + L" (Error code 14)", [] {
    try {
      raiseOutOfMemory();
    } catch (const vexception& e) {
      EXPECT_TRUE(e.locations().empty());
      return e.messageText();
    }
    // Reached only if nothing was thrown; the empty text then fails the comparison.
    return std::wstring();
  }());
}

TEST(ErrorTexts, SystemErrorTextDropsOneLineEndAndKeepsInserts) {
  for (DWORD code : {2u, 5u, 34u, 193u, 317u, 1113u}) {
    std::wstring text = platformText(code);
    // Codes unknown to the platform are skipped here, as the fallback texts have a test of their
    // own.
    if (text.empty()) continue;
    ASSERT_EQ(L'\n', text.back());
    // Removes exactly one line end, "\n" or "\r\n". trimmed would not do, because a text that ends
    // in two line ends has to keep the first.
    text.pop_back();
    if (!text.empty() && text.back() == L'\r') text.pop_back();
    EXPECT_EQ(text, systemErrorText(code)) << code;
    std::string narrow;
    EXPECT_EQ(wideToMultiByte(text, CP_ACP), systemErrorText(narrow, code));
  }
}

TEST(ErrorTexts, SystemErrorTextFallbacks) {
  for (DWORD code : {0x80040201u, 0x80040200u, 0x8004FFFFu, 0x20001234u}) {
    if (!platformText(code).empty()) continue;
    // The number in the dispatch text is the code minus 0x80040200: 0x80040201 gives 1, and
    // 0x8004FFFF gives 65535 - 512 = 65023. A difference of 0 gets the general text instead.
    std::wstring expected;
    if (code == 0x80040201u) expected = L"IDispatch error #1";
    if (code == 0x80040200u) expected = L"Unknown error 0x80040200";
    if (code == 0x8004FFFFu) expected = L"IDispatch error #65023";
    if (code == 0x20001234u) expected = L"Unknown error 0x20001234";
    EXPECT_EQ(expected, systemErrorText(code)) << std::hex << code;
  }
}

TEST(RaiseError, ClassesByCode) {
  // Several codes share a class, such as 2 and 3, while 1113 and 0 give a plain
  // std::runtime_error. The member is a reference because type_info objects cannot be copied; they
  // live until the program ends.
  struct Case {
    DWORD code;
    const std::type_info& type;
  } cases[] = {
      {2, typeid(RunTime::PathNotFoundException)},
      {3, typeid(RunTime::PathNotFoundException)},
      {5, typeid(RunTime::AccessDeniedException)},
      {6, typeid(RunTime::InvalidHandleException)},
      {15, typeid(RunTime::InvalidPathException)},
      {26, typeid(RunTime::InvalidPathException)},
      {34, typeid(RunTime::InvalidPathException)},
      {123, typeid(RunTime::InvalidPathException)},
      {161, typeid(RunTime::InvalidPathException)},
      {267, typeid(RunTime::InvalidPathException)},
      {17, typeid(RunTime::NotSameDeviceException)},
      {32, typeid(RunTime::SharingViolationException)},
      {33, typeid(RunTime::SharingViolationException)},
      {36, typeid(RunTime::SharingViolationException)},
      {80, typeid(RunTime::AlreadyExistsException)},
      {183, typeid(RunTime::AlreadyExistsException)},
      {145, typeid(RunTime::DirectoryNotEmptyException)},
      {1332, typeid(RunTime::NoneMappedException)},
      {1113, typeid(std::runtime_error)},
      {0, typeid(std::runtime_error)},
  };
  for (const Case& c : cases) {
    try {
      raiseError(L"Unable to get environment variable %s", c.code, L"X");
      FAIL();
    } catch (const std::exception& e) {
      // typeid on the reference gives the dynamic type, so this demands the exact class where a
      // handler would also accept a derived one.
      EXPECT_EQ(c.type, typeid(e)) << c.code;
      std::string expected = "Unable to get environment variable X";
      // Code 0 leaves the formatted text on its own. Code 5 appends ": (5) " and the system text
      // in the ANSI code page.
      if (c.code != 0) {
        expected += ": (" + std::to_string(c.code) + ") " + wideToMultiByte(systemErrorText(c.code), CP_ACP);
      }
      EXPECT_EQ(expected, e.what()) << c.code;
    }
  }
  try {
    raiseError("narrow %s %d", 0, "text", 3);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("narrow text 3", e.what());
  }
}

TEST(RaiseError, RunTimeClassesOfTheirOwn) {
  RunTime::NotAllowedException notAllowed(L"Path %s is not allowed (%d)", L"C:\\caf\u00e9", 3);
  EXPECT_STREQ("Path C:\\caf\xE9 is not allowed (3)", notAllowed.what());
  EXPECT_STREQ("canceled", RunTime::CancelPrepareException().what());
}

TEST(CodePage, ConversionsBothFamilies) {
  EXPECT_EQ("", wideToMultiByte(L"", CP_UTF8));
  EXPECT_EQ(L"", multiByteToWide("", CP_UTF8));
  EXPECT_EQ("", cstr(L"", 12345)); // no system call, so no failure either
  EXPECT_EQ(L"", wstr(std::string(), 12345));
  // The explicit length 4 is needed, as a constructor without it would stop at the null after "a".
  std::wstring text(L"a\0\u00e9\u20ac", 4); // embedded nulls are kept
  EXPECT_EQ(std::string("a\0\xC3\xA9\xE2\x82\xAC", 7), wideToMultiByte(text, CP_UTF8));
  EXPECT_EQ(text, multiByteToWide(std::string("a\0\xC3\xA9\xE2\x82\xAC", 7), CP_UTF8));
  // Four bytes, one per character; in Windows-1252 the euro sign is 0x80.
  EXPECT_EQ(std::string("a\0\xE9\x80", 4), cstr(text, CP_ACP));
  EXPECT_EQ(text, wstr(std::string("a\0\xE9\x80", 4), CP_ACP));
  EXPECT_EQ(L"as is", wstr(std::wstring(L"as is"), CP_UTF8));
}

TEST(CodePage, FailuresOfBothFamilies) {
  try {
    // 12345 is not a valid code page, so the system call fails with code 87, invalid parameter.
    wideToMultiByte(L"x", 12345);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ("Map a wide-character (Unicode) string to a character string failed: (87) " +
                  wideToMultiByte(systemErrorText(87), CP_ACP),
              e.what());
  }
  EXPECT_THROW(multiByteToWide("x", 12345), std::runtime_error);
  try {
    // This family reports a vexception with its function as the location and an empty context; the
    // message has no system code, unlike the std::runtime_error of the other family.
    cstr(L"x", 12345);
    FAIL();
  } catch (const vexception& e) {
    EXPECT_EQ(L"Maps a wide-character (Unicode) string to a character stringz", e.messageText());
    ASSERT_EQ(1u, e.locations().size());
    EXPECT_EQ("cstr", e.locations()[0].function);
    EXPECT_EQ(L"", e.locations()[0].context);
  }
  try {
    wstr(std::string("x"), 12345);
    FAIL();
  } catch (const vexception& e) {
    EXPECT_EQ(L"Maps a character string to a wide-character (Unicode) string failed", e.messageText());
    EXPECT_EQ("wstr", e.locations()[0].function);
  }
}

TEST(Buffers, AllocationRules) {
  // A request for zero bytes gives a null pointer, not an empty block.
  MallocBuffer none(0);
  EXPECT_EQ(nullptr, none.data());
  MallocBuffer bytes(16);
  ASSERT_NE(nullptr, bytes.data());
  EXPECT_EQ(16u, bytes.size());
  WideMallocBuffer wide;
  wide.allocate(8);
  ASSERT_NE(nullptr, wide.data());
  // The count is in characters, whereas MallocBuffer's size is in bytes.
  EXPECT_EQ(8u, wide.count());
  // A buffer can be allocated again; a count of 0 leaves it holding nothing.
  wide.allocate(0);
  EXPECT_EQ(nullptr, wide.data());
  // A count whose byte size cannot be represented fails instead of allocating a wrapped size.
  try {
    wide.allocate(static_cast<std::size_t>(-1) / 2);
    FAIL();
  } catch (const std::runtime_error& e) {
    // rfind from position 0 can match only at the start, so this is a prefix test and the rest of
    // the message stays open.
    EXPECT_EQ(0, std::string(e.what()).rfind("Unable to allocate (", 0));
  }
  EXPECT_EQ(nullptr, wide.data());
}
