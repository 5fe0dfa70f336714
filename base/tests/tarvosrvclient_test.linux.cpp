// The panel service client on the service's own pipe name: every case is its own process under
// CTest (the client is a process-wide instance), and the machine's pipes are the process's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/ipc/tarvosrvclient.h"
#include "base/tests/scriptedpipeserver.h"

namespace {

using dwtest::Bytes;
using dwtest::dwordBytes;
using dwtest::errorItem;
using dwtest::joined;
using dwtest::replyWith;
using dwtest::ScriptedPipeServer;
using dwtest::stringItem;

const wchar_t kPipe[] = L"\\\\.\\pipe\\trvpipe";

// The bytes are listed in the order in which they travel, so no field of the GUID is swapped here.
Bytes guid(std::initializer_list<unsigned char> bytes) {
  return Bytes(bytes);
}

// A request names its method by such a 16-byte id, which the request helper puts behind a length
// field of 16.
const Bytes kGetString =
    guid({0x3C, 0xBC, 0x3E, 0xAD, 0xB9, 0xE6, 0xCF, 0x4F, 0xAB, 0xB9, 0xED, 0x1B, 0x3D, 0x52, 0x4F, 0x22});
const Bytes kComponentInfo =
    guid({0xAA, 0x58, 0x3B, 0x94, 0xDE, 0x49, 0xA5, 0x47, 0xAA, 0x59, 0x0E, 0x01, 0x0A, 0x48, 0xC3, 0x41});
const Bytes kGetPassword =
    guid({0x07, 0xA6, 0xA1, 0x50, 0xB9, 0x50, 0xB3, 0x4D, 0x92, 0xEC, 0xB9, 0x40, 0xEB, 0x87, 0xF8, 0xFF});
const Bytes kSetPassword =
    guid({0x54, 0xF7, 0xD9, 0x34, 0xE8, 0x8B, 0xFE, 0x46, 0x9C, 0xF2, 0x3A, 0xFD, 0xBE, 0x4E, 0x8D, 0xD8});
const Bytes kGetExtString =
    guid({0xCB, 0xA5, 0xE0, 0xC3, 0xD5, 0x2F, 0xC5, 0x4C, 0x8B, 0x2F, 0x8A, 0x2D, 0x88, 0x10, 0x5A, 0x6D});

// Message 1 and message 2 of a request.
Bytes request(const Bytes& method, std::initializer_list<Bytes> arguments) {
  // The body is the id's length, the id and then the arguments, and the message before it holds
  // only the body's size. For one string argument "pwd" the body has 4 + 16 bytes for the method
  // and 4 + 1 + 6 for the string, which is 31.
  Bytes body = joined({dwordBytes(16), method});
  for (const Bytes& a : arguments) body.insert(body.end(), a.begin(), a.end());
  return joined({dwordBytes(static_cast<uint32_t>(body.size())), body});
}

// Turns each problem that the server noted into a failure of the running test. The tests call
// finish() first, so the list is complete when it is read.
void expectClean(const ScriptedPipeServer& server) {
  for (const std::string& f : server.failures) ADD_FAILURE() << "server: " << f;
}

TEST(TarvoSrvClient, RequestBytesOfTheFiveMethods) {
  // Each request uses up the next reply in the list, so the calls below must stay in the order of
  // these replies. The empty one belongs to setDbPassword, which expects no data.
  ScriptedPipeServer server(
      kPipe, {replyWith(stringItem(L"C:\\Program Files\\Tarvo")), replyWith(stringItem(L"C:\\FrontPage")),
              replyWith(stringItem(L"db-secret")), replyWith({}), replyWith(stringItem(L"unzip -o %%A"))});
  TarvoSrvClient& client = TarvoSrvClient::getInstance();
  EXPECT_EQ(&client, &TarvoSrvClient::getInstance());
  EXPECT_EQ(L"C:\\Program Files\\Tarvo", client.getString(L"PRODUCT_ROOT_D"));
  EXPECT_EQ(L"C:\\FrontPage", client.componentInfo(L"frontpage", 2));
  EXPECT_EQ(L"db-secret", client.getDbPassword());
  client.setDbPassword(L"n3w");
  EXPECT_EQ(L"unzip -o %%A", client.getExtString(L"MultiArc\\ZIP", L"Extract"));
  server.finish();
  expectClean(server);

  ASSERT_EQ(5u, server.requests.size());
  // 53 = 4 + 16 + 4 + 1 + 28.
  EXPECT_EQ(request(kGetString, {dwordBytes(29), {2}, dwtest::utf16leBytes(L"PRODUCT_ROOT_D")}), server.requests[0]);
  // The size is sent with its low byte first, so 53 is found whole in the very first byte.
  EXPECT_EQ(53u, server.requests[0][0]);
  // A number is sent like any other item, as its length 4 followed by its value.
  EXPECT_EQ(request(kComponentInfo, {stringItem(L"frontpage"), dwordBytes(4), dwordBytes(2)}), server.requests[1]);
  // Offset 24 is where the first argument starts: 4 bytes of message size, 4 of id length and 16
  // of id. Its length field holds 1 + 9 * 2 = 19 for "frontpage".
  EXPECT_EQ(dwordBytes(19), Bytes(server.requests[1].begin() + 24, server.requests[1].begin() + 28));
  // The database password is the ordinary password stored under the name "pwd", both when it is
  // read and when it is set.
  EXPECT_EQ(request(kGetPassword, {stringItem(L"pwd")}), server.requests[2]);
  EXPECT_EQ(request(kSetPassword, {stringItem(L"pwd"), stringItem(L"n3w")}), server.requests[3]);
  EXPECT_EQ(request(kGetExtString, {stringItem(L"MultiArc\\ZIP"), stringItem(L"Extract")}), server.requests[4]);
}

TEST(TarvoSrvClient, ErrorRepliesRaiseTheServiceTextWithTheMethodsContext) {
  ScriptedPipeServer server(kPipe, {replyWith(errorItem(L"no HTTPD_VHOSTS_D here")), replyWith(errorItem(L"e2")),
                                    replyWith(errorItem(L"e3")), replyWith(errorItem(L"e4"))});
  TarvoSrvClient& client = TarvoSrvClient::getInstance();
  // One row for each call that must fail: the text the service sent, and the context and function
  // name that the client method adds to the exception.
  struct Case {
    std::function<void()> call;
    const wchar_t* text;
    const wchar_t* context;
    const char* function;
  } cases[] = {
      {[&] { client.getString(L"HTTPD_VHOSTS_D"); }, L"no HTTPD_VHOSTS_D here", L"getString(HTTPD_VHOSTS_D)",
       "TarvoSrvClient::getString"},
      {[&] { client.componentInfo(L"coldfusion", 1); }, L"e2", L"componentInfo for package 'coldfusion'",
       "TarvoSrvClient::componentInfo"},
      {[&] { client.getPassword(L"pwd"); }, L"e3", L"getPassword('pwd')", "TarvoSrvClient::getPassword"},
      {[&] { client.getExtString(L"MultiArc\\RAR", L"Test"); }, L"e4", L"getExtString(MultiArc\\RAR, Test)",
       "TarvoSrvClient::getExtString"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.function << ": nothing raised";
    } catch (const vexception& e) {
      EXPECT_EQ(c.text, e.messageText()) << c.function;
      // The last location is read next, which is not allowed on an empty list, so the test stops
      // here if there is none.
      ASSERT_FALSE(e.locations().empty());
      EXPECT_EQ(c.context, e.locations().back().context);
      EXPECT_EQ(c.function, e.locations().back().function);
    }
  }
  server.finish();
  expectClean(server);
  // An error reply is an answer: nothing was sent twice.
  EXPECT_EQ(4u, server.requests.size());
}

TEST(TarvoSrvClient, SetPasswordReportsAFailedReply) {
  // One reply for each setPassword below: an error with its text, nothing at all, an ordinary
  // string, and an error marker with no text after it.
  ScriptedPipeServer server(kPipe, {replyWith(errorItem(L"password store is read-only")), replyWith({}),
                                    replyWith(stringItem(L"ok")), replyWith(dwtest::dwordBytes(0xFFFFFFFFu))});
  TarvoSrvClient& client = TarvoSrvClient::getInstance();
  try {
    client.setPassword(L"pwd", L"Top$ecret");
    ADD_FAILURE() << "a refused password passed for stored";
  } catch (const vexception& e) {
    EXPECT_EQ(L"password store is read-only", e.messageText());
    ASSERT_FALSE(e.locations().empty());
    EXPECT_EQ(L"setPassword('pwd')", e.locations().back().context);
    // The context names the password but must never contain its value, because error messages end
    // up in logs and on screens.
    EXPECT_EQ(std::wstring::npos, e.fullMessage().find(L"Top$ecret"));
  }
  // An empty reply, and any answer that is no error marker, is success.
  EXPECT_NO_THROW(client.setPassword(L"pwd", L"a"));
  EXPECT_NO_THROW(client.setPassword(L"pwd", L"b"));
  // A marker without its text is a malformed reply, reported too.
  EXPECT_THROW(client.setPassword(L"pwd", L"c"), vexception);
  server.finish();
  expectClean(server);
}

TEST(TarvoSrvClient, NoDefaultWhenTheServiceIsDownAndANewTryLater) {
  // Nothing listens on the pipe yet. The test relies on running in its own process, because an
  // instance made earlier would be returned without a new connection.
  try {
    TarvoSrvClient::getInstance();
    ADD_FAILURE() << "an instance without a service";
  } catch (const vexception& e) {
    ASSERT_FALSE(e.locations().empty());
    EXPECT_EQ(L"get shared instance of TarvoSrvClient", e.locations().back().context);
    EXPECT_EQ("TarvoSrvClient::getInstance", e.locations().back().function);
    EXPECT_NE(std::wstring::npos, e.messageText().find(L"Unable to connect to pipe \\\\.\\pipe\\trvpipe"));
  }
  ScriptedPipeServer server(kPipe, {replyWith(stringItem(L"D:\\vhosts"))});
  // The failure above must not be remembered: with the server up, the same call connects and gives
  // a working instance.
  EXPECT_EQ(L"D:\\vhosts", TarvoSrvClient::getInstance().getString(L"HTTPD_VHOSTS_D"));
  server.finish();
  expectClean(server);
}

TEST(TarvoSrvClient, MalformedReplyRaisesWithTheMethodsContext) {
  // The length field of 3 matches the three bytes that follow, so the item is complete. Only the
  // character size of 3 is wrong, and the error has to come from that check and not from a short
  // read.
  ScriptedPipeServer server(kPipe, {replyWith(joined({dwordBytes(3), {3, 'a', 'b'}}))});
  try {
    TarvoSrvClient::getInstance().getString(L"PRODUCT_VERSION");
    ADD_FAILURE() << "nothing raised";
  } catch (const vexception& e) {
    EXPECT_EQ(L"Unsupported char size when read C-string from serializer.", e.messageText());
    // Exactly one location: the method adds its context once, and the code that reads the reply
    // adds none of its own.
    ASSERT_EQ(1u, e.locations().size());
    EXPECT_EQ(L"getString(PRODUCT_VERSION)", e.locations()[0].context);
  }
  server.finish();
  expectClean(server);
}

} // namespace
