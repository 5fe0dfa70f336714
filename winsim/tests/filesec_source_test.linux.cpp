// GetInheritanceSourceW on files and folders: for each ACE, the ancestor it comes from and how
// many folders up that is.
#include "filesec.linux.h"

using namespace filesectest;

namespace {

// One INHERITED_FROMW with its own copy of the name, so that it outlives the array it came from. A
// gap of 0 is an explicit ACE, a positive one counts folders upwards, and -1 means no source was
// found.
struct Source {
  LONG gap;
  std::wstring ancestor;
  bool operator==(const Source& o) const { return gap == o.gap && ancestor == o.ancestor; }
};

// Lets a failed comparison print the gaps and names.
std::ostream& operator<<(std::ostream& out, const Source& s) {
  return out << "(" << s.gap << " " << narrow(s.ancestor) << ")";
}

GENERIC_MAPPING fileMapping() {
  return {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
}

// Reads the entry's DACL and asks for the source of that same list, so result i belongs to ACE i.
// A failed query fails the test unless the caller passes status; then the code goes there and the
// result is empty.
std::vector<Source> sourcesOf(const std::wstring& path, BOOL container, DWORD* status = nullptr) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_EQ(0u, GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                      nullptr, &sd));
  std::vector<Source> result;
  // A null DACL has no ACEs to trace and no AceCount to size the array with.
  if (dacl == nullptr) return result;
  std::vector<INHERITED_FROMW> from(dacl->AceCount);
  // The call takes a non-const name, so it gets a copy.
  std::wstring name = path;
  GENERIC_MAPPING mapping = fileMapping();
  const DWORD rc = GetInheritanceSourceW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, container, nullptr, 0,
                                         dacl, nullptr, &mapping, from.data());
  if (status != nullptr) *status = rc;
  EXPECT_TRUE(rc == 0 || status != nullptr) << rc;
  if (rc == 0) {
    for (const INHERITED_FROMW& f : from) {
      // A std::wstring cannot be built from a null pointer, so an ACE without an ancestor gets an
      // empty name.
      result.push_back({f.GenerationGap, f.AncestorName != nullptr ? f.AncestorName : L""});
    }
    // Releases the names, which have been copied by now. dacl lies inside sd and its count is
    // still needed here, so sd is freed after this.
    EXPECT_EQ(0u, FreeInheritedFromArray(from.data(), dacl->AceCount, nullptr));
  }
  LocalFree(sd);
  return result;
}

} // namespace

TEST(InheritanceSource, EachAceIsTracedToTheFolderThatHoldsItAsItsOwn) {
  HostingAccount host(L"fssource");
  makeFolder(L"C:\\gs", L"D:P(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)(A;OICIIO;GA;;;CO)");
  makeFolder(L"C:\\gs\\a");
  // Unprotected, so the folder holds the account's ACE as its own, ahead of those inherited from
  // C:\gs.
  ASSERT_EQ(0u, setDacl(L"C:\\gs\\a", L"D:(A;OICI;FA;;;" + host.sid() + L")"));
  makeFolder(L"C:\\gs\\a\\b");
  makeFile(L"C:\\gs\\a\\b\\f.txt", L"D:(A;;FW;;;WD)");
  // Fixes the order that the expected sources rely on. The second BA entry is the CREATOR OWNER
  // ACE, turned into one for the file's owner.
  ASSERT_EQ(acesOfSddl(L"D:(A;;FW;;;WD)(A;ID;FA;;;" + host.sid() + L")(A;ID;FA;;;BA)(A;ID;FR;;;BU)(A;ID;FA;;;BA)"),
            daclOf(L"C:\\gs\\a\\b\\f.txt"));
  // Counted from the file, b is 1 up, a is 2 and gs is 3. The folder b holds inherited copies of
  // these ACEs, but a copy is no source, so no gap of 1 appears.
  const std::vector<Source> expected = {
      {0, L""}, {2, L"C:\\gs\\a\\"}, {3, L"C:\\gs\\"}, {3, L"C:\\gs\\"}, {3, L"C:\\gs\\"}};
  EXPECT_EQ(expected, sourcesOf(L"C:\\gs\\a\\b\\f.txt", FALSE));

  // A folder: the inherit-only CREATOR OWNER copy is traced as well.
  EXPECT_EQ((std::vector<Source>{
                {1, L"C:\\gs\\a\\"}, {2, L"C:\\gs\\"}, {2, L"C:\\gs\\"}, {2, L"C:\\gs\\"}, {2, L"C:\\gs\\"}}),
            sourcesOf(L"C:\\gs\\a\\b", TRUE));
  // The long form names the ancestors in the long form.
  EXPECT_EQ((std::vector<Source>{{0, L""},
                                 {1, L"\\\\?\\C:\\gs\\"},
                                 {1, L"\\\\?\\C:\\gs\\"},
                                 {1, L"\\\\?\\C:\\gs\\"},
                                 {1, L"\\\\?\\C:\\gs\\"}}),
            sourcesOf(L"\\\\?\\C:\\gs\\a", TRUE));
}

TEST(InheritanceSource, AnInheritedAceNoAncestorHoldsHasNoSource) {
  makeFolder(L"C:\\orphan", L"D:P(A;OICI;FA;;;BA)");
  makeFile(L"C:\\orphan\\f.txt");
  Sd sd(L"D:P(A;ID;FR;;;AU)(A;ID;FA;;;BA)");
  // SetFileSecurityW stores the ACEs marked inherited as they are; SetNamedSecurityInfoW would
  // drop them and take the folder's instead.
  ASSERT_TRUE(SetFileSecurityW(L"C:\\orphan\\f.txt", DACL_SECURITY_INFORMATION, sd.get()));
  // The AU ACE claims to be inherited but C:\orphan has none like it: -1, not the 0 of an explicit
  // ACE.
  EXPECT_EQ((std::vector<Source>{{-1, L""}, {1, L"C:\\orphan\\"}}), sourcesOf(L"C:\\orphan\\f.txt", FALSE));
}

TEST(InheritanceSource, RefusesWhatItCannotAnswer) {
  makeFolder(L"C:\\refuse", L"D:P(A;OICI;FA;;;BA)");
  Sd sd(L"D:(A;;FA;;;BA)");
  // One element is enough, as the DACL passed in has one ACE.
  std::vector<INHERITED_FROMW> from(1);
  GENERIC_MAPPING mapping = fileMapping();
  wchar_t path[] = L"C:\\refuse";
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
            GetInheritanceSourceW(path, SE_PRINTER, DACL_SECURITY_INFORMATION, TRUE, nullptr, 0, sd.dacl(), nullptr,
                                  &mapping, from.data()));
  // The type and the name are good here; an owner has no ACEs whose source could be traced.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
            GetInheritanceSourceW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, TRUE, nullptr, 0, sd.dacl(),
                                  nullptr, &mapping, from.data()));
  wchar_t missing[] = L"C:\\refuse\\missing";
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            GetInheritanceSourceW(missing, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, FALSE, nullptr, 0, sd.dacl(),
                                  nullptr, &mapping, from.data()));
  // Ancestors the caller may not read leave it without an answer.
  HostingAccount host(L"fsblind");
  makeFolder(L"C:\\refuse\\mine");
  // The account gets full control of this folder only. C:\refuse is protected and grants access to
  // BA alone, so the account cannot read the DACL there.
  ASSERT_EQ(0u, setDacl(L"C:\\refuse\\mine", L"D:(A;OICI;FA;;;" + host.sid() + L")"));
  const std::vector<Ace> aces = daclOf(L"C:\\refuse\\mine");
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR got = nullptr;
  // Read before impersonating, so that the query below already has its DACL and only the ancestors
  // remain to be read.
  ASSERT_EQ(0u, GetNamedSecurityInfoW(L"C:\\refuse\\mine", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &dacl, nullptr, &got));
  host.impersonate();
  std::vector<INHERITED_FROMW> sources(dacl->AceCount);
  wchar_t mine[] = L"C:\\refuse\\mine";
  // 5 is ERROR_ACCESS_DENIED. An EXPECT lets the test go on to the revert after a failure; an
  // ASSERT would return while still impersonating.
  EXPECT_EQ(5u, GetInheritanceSourceW(mine, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, TRUE, nullptr, 0, dacl, nullptr,
                                      &mapping, sources.data()));
  HostingAccount::revert();
  LocalFree(got);
}
