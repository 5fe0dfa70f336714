// IDatabaseProvider::Create: the engine names it knows, exactly as written.
#include <gtest/gtest.h>

#include "base/runtime/vexception.h"
#include "database/providers/databaseprovider.h"

// Checks which engine names IDatabaseProvider::Create accepts and how the MySQL provider behaves
// while it has no connection. Creating and connecting are separate steps: Create hands the caller
// an owned, unconnected provider, and connect() may then fail without making it unusable for
// isConnected(). No database server is needed.
TEST(ProviderFactory, MySqlAndTheEmptyNameGiveAnUnconnectedMySqlProvider) {
  for (const wchar_t* name : {L"MySQL", L""}) {
    auto provider = IDatabaseProvider::Create(name);
    ASSERT_NE(nullptr, provider);
    EXPECT_EQ(L"MySQL", provider->providerName());
    EXPECT_FALSE(provider->isConnected());
  }
}

TEST(ProviderFactory, OtherNamesAreRefusedWithTheNameAsPassed) {
  // "mysql" and "MYSQL" differ from the accepted name in case alone, so the comparison must stay
  // case-sensitive.
  for (const wchar_t* name : {L"mysql", L"Jet ", L"Oracle", L"MYSQL"}) {
    try {
      IDatabaseProvider::Create(name);
      ADD_FAILURE() << "accepted";
    } catch (const vexception& e) {
      EXPECT_EQ(std::wstring(L"Unable to build database provider ") + name, e.messageText());
      ASSERT_EQ(1u, e.locations().size());
      EXPECT_EQ("IDatabaseProvider::Create", e.locations()[0].function);
      // The exception carries the place of its throw, and both function and line are compared;
      // changing the line recorded there breaks this test.
      EXPECT_EQ(110, e.locations()[0].line);
    }
  }
}

TEST(ProviderFactory, AnUnconnectedMySqlProviderRaisesInsteadOfCallingTheLibrary) {
  auto provider = IDatabaseProvider::Create(L"MySQL");
  EXPECT_THROW(provider->escape(L"x"), vexception);
  EXPECT_THROW(provider->execute(L"SELECT 1"), vexception);
  EXPECT_THROW(provider->query(L"SELECT 1"), vexception);
  EXPECT_THROW(provider->lastError(), vexception);
  EXPECT_THROW(provider->lastInsertId(), vexception);
  EXPECT_THROW(provider->ping(), vexception);
  // Unlike the calls above, close() has to accept a provider that was never connected.
  provider->close(); // nothing to close
  EXPECT_FALSE(provider->isConnected());
}

TEST(ProviderFactory, AConnectThatCannotHappenSaysWhy) {
  auto provider = IDatabaseProvider::Create(L"MySQL");
  std::wstring message;
  // If connect() returned normally, the message would stay empty and match neither prefix, so the
  // test would fail.
  try {
    // Nothing listens on port 1 of the loopback address.
    provider->connect(L"127.0.0.1", L"", L"nobody", L"", 1, L"");
  } catch (const vexception& e) {
    message = e.messageText();
  }
  // Either the server refused, or (a Windows machine without the client DLL) the library is missing.
  const bool refused = message.rfind(L"Failed to connect to database: ", 0) == 0;
  const bool noLibrary = message.rfind(L"Unable to load the MySQL client library", 0) == 0;
  const std::string text(message.begin(), message.end());
  // Puts the message into the test report, which shows which of the two accepted reasons applied
  // on this machine.
  RecordProperty("failure", text);
  EXPECT_TRUE(refused || noLibrary) << text;
  EXPECT_FALSE(provider->isConnected());
}
