// The XML answers' failures: the <XmlError/> text of every code and the failure-to-code mapping.
#include "dirwarden/output/xmlerror.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "base/runtime/cancelunwind.h"
#include "base/runtime/runtimeerrors.h"
#include "base/runtime/vexception.h"

// Covers the two halves of an XML failure answer. mapXmlErrors runs a piece of work and turns what
// it throws into a code and a message; resultXmlError turns such a pair into the document text,
// ending in CRLF. Codes 1 to 8 have a fixed Error text and carry the message in ErrorDetails
// alone, while the unknown code puts the message in both attributes. Code 0 drops the message and
// gives an element without attributes.
TEST(XmlErrorDocument, EveryCodeGivesItsDocument) {
  // The code is a plain int so that the table can hold 10 and -1 too, which must give the same
  // document as 9. Markup characters are escaped in both attributes: Bad <"x"> & y becomes Bad
  // &lt;&quot;x&quot;&gt; &amp; y. An empty message keeps its attributes, with empty values.
  struct Case {
    int code;
    const wchar_t* message;
    const wchar_t* xml;
  } cases[] = {
      {0, L"ignored", L"<XmlError/>\r\n"},
      {1, L"d1", L"<XmlError Error=\"Path is invalid.\" ErrorCode=\"path_is_invalid\" ErrorDetails=\"d1\"/>\r\n"},
      {2, L"Path C:\\x is not allowed",
       L"<XmlError Error=\"Path is not allowed.\" ErrorCode=\"path_is_not_allowed\" ErrorDetails=\"Path C:\\x is not "
       L"allowed\"/>\r\n"},
      {3, L"d3", L"<XmlError Error=\"Access is denied.\" ErrorCode=\"access_is_denied\" ErrorDetails=\"d3\"/>\r\n"},
      {4, L"d4", L"<XmlError Error=\"Path not found.\" ErrorCode=\"path_not_found\" ErrorDetails=\"d4\"/>\r\n"},
      {5, L"d5", L"<XmlError Error=\"Path already exists.\" ErrorCode=\"path_already_exists\" ErrorDetails=\"d5\"/>\r\n"},
      {6, L"d6", L"<XmlError Error=\"Sharing violation.\" ErrorCode=\"sharing_violation\" ErrorDetails=\"d6\"/>\r\n"},
      {7, L"d7", L"<XmlError Error=\"Not same device.\" ErrorCode=\"not_same_device\" ErrorDetails=\"d7\"/>\r\n"},
      {8, L"d8", L"<XmlError Error=\"Directory not empty.\" ErrorCode=\"directory_not_empty\" ErrorDetails=\"d8\"/>\r\n"},
      {9, L"Bad <\"x\"> & y",
       L"<XmlError Error=\"Bad &lt;&quot;x&quot;&gt; &amp; y\" ErrorCode=\"unknown\" ErrorDetails=\"Bad "
       L"&lt;&quot;x&quot;&gt; &amp; y\"/>\r\n"},
      {9, L"", L"<XmlError Error=\"\" ErrorCode=\"unknown\" ErrorDetails=\"\"/>\r\n"},
      {10, L"m", L"<XmlError Error=\"m\" ErrorCode=\"unknown\" ErrorDetails=\"m\"/>\r\n"},
      {-1, L"m", L"<XmlError Error=\"m\" ErrorCode=\"unknown\" ErrorDetails=\"m\"/>\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.xml, resultXmlError(static_cast<XmlErrorCode>(c.code), c.message)) << c.code;
  }
}

// The thread joins the multithreaded apartment first, so a request inside resultXmlError for a
// single-threaded one would be answered with RPC_E_CHANGED_MODE. The document has to come out all
// the same.
TEST(XmlErrorDocument, AThreadInAnotherApartmentStillGetsItsDocument) {
  // S_OK, not S_FALSE, is required: COM must not be initialised on this thread yet, so earlier
  // tests must have left their calls balanced.
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(L"<XmlError Error=\"Path not found.\" ErrorCode=\"path_not_found\" ErrorDetails=\"gone\"/>\r\n",
            resultXmlError(XmlErrorCode::PathNotFound, L"gone"));
  // Balances the call above; otherwise the tests that follow on this thread would run inside the
  // multithreaded apartment.
  CoUninitialize();
}

// The class decides the code, not the Windows error it carries: RunTime::AlreadyExistsException
// gives PathAlreadyExists, but VAlreadyExistsException with ERROR_ALREADY_EXISTS gives Unknown.
// Narrow messages are widened on the way, so the byte E9 in "caf\xe9" arrives as U+00E9.
TEST(XmlErrorMapping, EachFailureClassHasItsCodeInOrder) {
  // Shared by the thrown V exceptions and the ones built for the expected text, so both messages
  // agree whatever message() makes of the location. The lambdas hold it by reference, so it must
  // outlive the table.
  const SourceLocation here(L"", "test", 1);
  struct Case {
    const char* name;
    std::function<void()> fail;
    XmlErrorCode code;
    // The row owns its text, because several expected messages are taken from exception objects
    // that are gone once the table is built.
    std::wstring message;
  } cases[] = {
      {"not allowed", [] { throw RunTime::NotAllowedException(L"Path %s is not allowed.", L"D:\\x"); },
       XmlErrorCode::PathIsNotAllowed, L"Path D:\\x is not allowed."},
      {"invalid path", [] { throw RunTime::InvalidPathException("bad path"); }, XmlErrorCode::PathIsInvalid,
       L"bad path"},
      {"V access denied", [&] { throw VAccessDeniedException(ERROR_ACCESS_DENIED, L"open", here); },
       XmlErrorCode::AccessIsDenied, VAccessDeniedException(ERROR_ACCESS_DENIED, L"open", here).message()},
      {"access denied", [] { throw RunTime::AccessDeniedException("denied"); }, XmlErrorCode::AccessIsDenied,
       L"denied"},
      {"V file not found", [&] { throw VFileNotFoundException(ERROR_FILE_NOT_FOUND, L"f", here); },
       XmlErrorCode::PathNotFound, VFileNotFoundException(ERROR_FILE_NOT_FOUND, L"f", here).message()},
      {"V path not found", [&] { throw VPathNotFoundException(ERROR_PATH_NOT_FOUND, L"p", here); },
       XmlErrorCode::PathNotFound, VPathNotFoundException(ERROR_PATH_NOT_FOUND, L"p", here).message()},
      {"path not found", [] { throw RunTime::PathNotFoundException("caf\xe9"); }, XmlErrorCode::PathNotFound,
       L"caf\u00e9"},
      {"V sharing", [&] { throw VSharingViolationException(ERROR_SHARING_VIOLATION, L"s", here); },
       XmlErrorCode::SharingViolation, VSharingViolationException(ERROR_SHARING_VIOLATION, L"s", here).message()},
      {"sharing", [] { throw RunTime::SharingViolationException("shared"); }, XmlErrorCode::SharingViolation,
       L"shared"},
      {"exists", [] { throw RunTime::AlreadyExistsException("there"); }, XmlErrorCode::PathAlreadyExists, L"there"},
      {"device", [] { throw RunTime::NotSameDeviceException("other"); }, XmlErrorCode::NotSameDevice, L"other"},
      {"not empty", [] { throw RunTime::DirectoryNotEmptyException("full"); }, XmlErrorCode::DirectoryNotEmpty,
       L"full"},
      {"other RunTime class", [] { throw RunTime::InvalidHandleException("handle"); }, XmlErrorCode::Unknown,
       L"handle"},
      {"standard", [] { throw std::logic_error("plain"); }, XmlErrorCode::Unknown, L"plain"},
      {"other V class", [&] { throw VAlreadyExistsException(ERROR_ALREADY_EXISTS, L"a", here); },
       XmlErrorCode::Unknown, VAlreadyExistsException(ERROR_ALREADY_EXISTS, L"a", here).message()},
      {"vexception", [] { throw vexception(L"just a message"); }, XmlErrorCode::Unknown, L"just a message"},
  };
  for (const Case& c : cases) {
    // Set afresh for each row, so that a mapping which forgets to write the message can't pass
    // with the text of the row before.
    std::wstring message = L"unset";
    EXPECT_EQ(c.code, mapXmlErrors(c.fail, message)) << c.name;
    EXPECT_EQ(c.message, message) << c.name;
  }
  // Work that doesn't throw gives None and leaves the caller's message as it was, so the message
  // means something only with another code.
  std::wstring message = L"unset";
  EXPECT_EQ(XmlErrorCode::None, mapXmlErrors([] {}, message));
  EXPECT_EQ(L"unset", message);
}

// Unknown is not a catch-all. A COM error, a thread's cancellation and a thrown int belong to none
// of the mapped families and must reach the caller with their own type. Catching everything in
// mapXmlErrors would break this, and a cancelled thread would then carry on as if after an
// ordinary failure.
TEST(XmlErrorMapping, FailuresOutsideTheMappingPassThrough) {
  std::wstring message;
  EXPECT_THROW(mapXmlErrors([] { throw _com_error(E_POINTER); }, message), _com_error);
  EXPECT_THROW(mapXmlErrors([] { throw ThreadCancelation::ThreadUnwind(); }, message),
               ThreadCancelation::ThreadUnwind);
  EXPECT_THROW(mapXmlErrors([] { throw 42; }, message), int);
}
