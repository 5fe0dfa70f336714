// VRecordSet: one reference per handle through copies and moves, lookups by column name.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "base/runtime/vexception.h"
#include "database/providers/recordset.h"

namespace {

// One row of optional texts; counts its references and records its deletion.
class CountedResult : public IResultSet {
public:
  // The object starts with no references, and the first VRecordSet that takes it adds one. The
  // flag behind deleted must outlive the object, because release() writes to it.
  CountedResult(std::vector<std::wstring> names, std::vector<std::optional<std::wstring>> row, bool* deleted)
      : m_names(std::move(names)), m_row(std::move(row)), m_deleted(deleted) {}
  bool next() override { return false; }
  bool first() override { return false; }
  bool last() override { return false; }
  std::uint32_t fieldCount() override { return static_cast<std::uint32_t>(m_names.size()); }
  int fieldIndex(const std::wstring& name) override {
    // Goes from the last column to the first, so the later of two columns with the same name wins:
    // a, b, a gives 2 for "a". Testing before the decrement lets the unsigned index stop at 0
    // without wrapping.
    for (std::size_t i = m_names.size(); i-- > 0;)
      if (m_names[i] == name) return static_cast<int>(i);
    return -1;
  }
  std::wstring fieldName(int index) override { return m_names.at(index); }
  bool isNull(int index, bool emptyIsNull) override {
    // A null column is null whatever the flag says; the flag only decides whether an empty text
    // counts as null too.
    return !m_row.at(index) || (emptyIsNull && m_row.at(index)->empty());
  }
  bool isEmpty(int index, bool resultForNull) override {
    return !m_row.at(index) ? resultForNull : m_row[index]->empty();
  }
  bool tryGetString(int index, std::wstring& value, bool emptyIsNull) override {
    // Returns before the assignment, so the caller's value is unchanged for a null.
    if (isNull(index, emptyIsNull)) return false;
    value = *m_row[index];
    return true;
  }
  std::int64_t recordCount() override { return 1; }
  void addRef() override { ++references; }
  void release() override {
    EXPECT_GT(references, 0) << "released more often than referenced";
    if (--references == 0) {
      *m_deleted = true;
      // The object deletes itself, so it must come from new, and a test may not read references
      // after the last release.
      delete this;
    }
  }
  int references = 0;

private:
  std::vector<std::wstring> m_names;
  std::vector<std::optional<std::wstring>> m_row;
  bool* m_deleted;
};

// The three columns cover the cases the tests need: "id" holds a text, "name" is null and "note"
// is empty.
CountedResult* make(bool* deleted) {
  return new CountedResult({L"id", L"name", L"note"}, {L"7", std::nullopt, L""}, deleted);
}

} // namespace

TEST(RecordSet, CopiesAndMovesKeepOneReferencePerHandle) {
  bool deleted = false;
  CountedResult* result = make(&deleted);
  {
    VRecordSet a(result);
    EXPECT_EQ(1, result->references);
    {
      VRecordSet b(a);
      EXPECT_EQ(2, result->references);
      // A move passes b's reference on to c, so the count stays at 2 and b ends up empty.
      VRecordSet c(std::move(b));
      EXPECT_EQ(2, result->references);
      EXPECT_FALSE(b);
      VRecordSet d;
      // Now a, c and d each hold one reference, which makes 3.
      d = c;
      EXPECT_EQ(3, result->references);
      // Both handles hold the same result, so one of their two references has to go: 3 becomes 2.
      d = std::move(c);
      EXPECT_EQ(2, result->references);
      d = d;      // self-assignment
      d = result; // the one it holds
      EXPECT_EQ(2, result->references);
    }
    // Of the inner handles only d still held a reference; b and c had been moved from.
    EXPECT_EQ(1, result->references);
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
}

TEST(RecordSet, AssigningAnotherResultReleasesTheFirst) {
  bool firstDeleted = false;
  bool secondDeleted = false;
  VRecordSet rs(make(&firstDeleted));
  CountedResult* second = make(&secondDeleted);
  rs = second;
  // The old result is released by the assignment itself and not when the handle ends.
  EXPECT_TRUE(firstDeleted);
  EXPECT_EQ(1, second->references);
  rs = static_cast<IResultSet*>(nullptr);
  EXPECT_TRUE(secondDeleted);
  EXPECT_FALSE(rs);
}

TEST(RecordSet, ReturnedByValueTheResultLivesUntilTheLastHandle) {
  bool deleted = false;
  // The returned handle is the sole owner of the result, so a reference lost on the way out would
  // delete it before rs could read it.
  auto query = [&] { return VRecordSet(make(&deleted)); };
  {
    VRecordSet rs = query();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(L"7", rs.get(L"id"));
  }
  EXPECT_TRUE(deleted);
}

TEST(RecordSet, NullAgainstEmptyAndDefaults) {
  bool deleted = false;
  VRecordSet rs(make(&deleted));
  EXPECT_EQ(L"", rs.getString(1));
  // The default replaces a null in column 1. For the empty text in column 2 it does so only when
  // the last argument is true.
  EXPECT_EQ(L"0", rs.getString(1, L"0", false));
  EXPECT_EQ(L"", rs.getString(2, L"0", false));
  EXPECT_EQ(L"0", rs.getString(2, L"0", true));
  std::wstring out = L"untouched";
  // For a null, lookup() returns false and leaves out alone; for the empty "note" it returns true
  // and writes the empty text.
  EXPECT_FALSE(rs.lookup(L"name", out, false));
  EXPECT_EQ(L"untouched", out);
  EXPECT_TRUE(rs.lookup(L"note", out, false));
  EXPECT_EQ(L"", out);
  EXPECT_EQ(L"dflt", rs.get(L"name", L"dflt", false));
}

TEST(RecordSet, AnUnknownColumnIsAnUnexpectedQuery) {
  bool deleted = false;
  VRecordSet rs(make(&deleted));
  std::wstring out;
  struct Case {
    std::function<void()> call;
    const char* function;
    int line;
  } cases[] = {{[&] { rs.lookup(L"missing", out, true); }, "VRecordSet::lookup", 640},
               {[&] { rs.get(L"missing"); }, "VRecordSet::get", 621},
               {[&] { rs.get(L"ID", L"", true); }, "VRecordSet::get", 621}};
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no failure";
    } catch (const vexception& e) {
      // Position 0 means that the message starts with this text; the full message with the column
      // name is checked once at the end.
      EXPECT_EQ(0u, e.messageText().find(L"Unexpected query for column "));
      ASSERT_EQ(1u, e.locations().size());
      EXPECT_EQ(c.function, e.locations()[0].function);
      EXPECT_EQ(c.line, e.locations()[0].line);
    }
  }
  try {
    rs.get(L"missing");
  } catch (const vexception& e) {
    EXPECT_EQ(L"Unexpected query for column missing", e.messageText());
  }
}
