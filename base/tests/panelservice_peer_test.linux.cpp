// The panel service client against the real panel-service program.
#include <gtest/gtest.h>

#include <windows.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/ipc/tarvosrvclient.h"
#include "base/tests/panelservicepeer.linux.h"

namespace {

using dwtest::PanelServicePeer;

// Starts the panel-service program with this configuration and drives the process-wide
// TarvoSrvClient against it, comparing returned values and failure texts. The sections supply
// values, passwords and prepared error replies, and some tests append a [behaviour] section that
// makes the service cut off, refuse, garble or withhold its replies. Because the client is shared
// by all tests while each starts its own service, the client has to reconnect whenever a service
// has been replaced.
const char kConfig[] =
    "# the panel's configuration\n"
    "[values]\n"
    "PRODUCT_ROOT_D=C:\\Program Files\\Tarvo\r\n"
    "HTTPD_VHOSTS_D=C:\\Inetpub\\vhosts\n"
    "EMPTY=\n"
    "UNICODE=\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\n"
    "[ext MultiArc\\ZIP]\n"
    "Extract=unzip -o %%A\n"
    "[component frontpage]\n"
    "1=5.0.2.6790\n"
    "2=C:\\Program Files\\Microsoft Shared\\web server extensions\n"
    "[passwords]\n"
    "pwd=initial-secret\n"
    "[errors]\n"
    "getString MySQL_DB_HOST=The database host is not configured\n"
    "setPassword locked=The password store is read-only\n";

// Returns the message of a vexception, or a marker that matches no expected text when the call
// succeeds. Exceptions of other types pass through and fail the test.
std::wstring failureText(const std::function<void()>& call) {
  try {
    call();
  } catch (const vexception& e) {
    return e.messageText();
  }
  return L"<nothing raised>";
}

TEST(PanelServicePeer, AnswersFromItsConfiguration) {
  PanelServicePeer peer(kConfig);
  TarvoSrvClient& client = TarvoSrvClient::getInstance();
  // This line of the configuration ends in CR LF; the value must come back without the CR.
  EXPECT_EQ(L"C:\\Program Files\\Tarvo", client.getString(L"PRODUCT_ROOT_D"));
  EXPECT_EQ(L"C:\\Inetpub\\vhosts", client.getString(L"HTTPD_VHOSTS_D"));
  EXPECT_EQ(L"", client.getString(L"EMPTY"));
  // The four UTF-8 bytes F0 9F 98 80 arrive as the surrogate pair D83D DE00.
  EXPECT_EQ(L"\u00e9t\u00e9 \xD83D\xDE00", client.getString(L"UNICODE"));
  EXPECT_EQ(L"unzip -o %%A", client.getExtString(L"MultiArc\\ZIP", L"Extract"));
  EXPECT_EQ(L"5.0.2.6790", client.componentInfo(L"frontpage", 1));
  // An index or package that is not configured gives an empty string, whereas an unknown value
  // name raises.
  EXPECT_EQ(L"", client.componentInfo(L"frontpage", 0));
  EXPECT_EQ(L"", client.componentInfo(L"nosuchpackage", 2));
  EXPECT_EQ(L"initial-secret", client.getDbPassword());

  // The [errors] entry is keyed by the call and its argument, and its text replaces the ordinary
  // reply.
  EXPECT_EQ(L"The database host is not configured", failureText([&] { client.getString(L"MySQL_DB_HOST"); }));
  EXPECT_EQ(L"Unknown value name: mySQLDBName", failureText([&] { client.getString(L"mySQLDBName"); }));
  EXPECT_EQ(L"Unknown value Test in section MultiArc\\ZIP",
            failureText([&] { client.getExtString(L"MultiArc\\ZIP", L"Test"); }));
  EXPECT_EQ(L"No password stored under the key other", failureText([&] { client.getPassword(L"other"); }));
  // The connection stays good after error replies.
  EXPECT_EQ(L"C:\\Program Files\\Tarvo", client.getString(L"PRODUCT_ROOT_D"));
}

TEST(PanelServicePeer, KeepsASetPasswordPrivatelyAndAcrossRestarts) {
  // Held by pointer so that this service can be ended and replaced while the test is still
  // running.
  auto peer = std::make_unique<PanelServicePeer>(kConfig);
  TarvoSrvClient& client = TarvoSrvClient::getInstance();
  client.setDbPassword(L"N3w-s\u00e9cret");
  client.setPassword(L"other", L"second");
  EXPECT_EQ(L"N3w-s\u00e9cret", client.getDbPassword());

  const std::filesystem::path stored = peer->configFile().string() + ".passwords";
  struct stat info {};
  ASSERT_EQ(0, stat(stored.c_str(), &info));
  // Mode 0600 lets the owner read and write and shuts out group and others; the mask removes the
  // file-type bits.
  EXPECT_EQ(0600u, info.st_mode & 0777u) << "the stored passwords must be the service's alone";

  // A refused store is reported and changes nothing.
  EXPECT_EQ(L"The password store is read-only", failureText([&] { client.setPassword(L"locked", L"x"); }));
  // The refused password was not kept in part either: the key is still unknown.
  EXPECT_EQ(L"No password stored under the key locked", failureText([&] { client.getPassword(L"locked"); }));

  // The service ends; the client reconnects to the new one, which still has the passwords.
  peer->stop();
  // stop() drains the output pipe, so the text is complete only after it, and it must be copied
  // before the peer is destroyed.
  const std::string output = peer->output();
  peer.reset();
  // An empty configuration leaves the existing file in place, and the default tag leads to the
  // same folder, so this service starts from the first one's files.
  PanelServicePeer again("");
  EXPECT_EQ(L"N3w-s\u00e9cret", client.getDbPassword());
  EXPECT_EQ(L"second", client.getPassword(L"other"));
  // Neither the password set here nor the configured one may appear in what the service printed.
  EXPECT_EQ(std::string::npos, output.find("N3w")) << output;
  EXPECT_EQ(std::string::npos, output.find("initial-secret")) << output;
}

TEST(PanelServicePeer, ReplyCutShortOnceIsRetried) {
  // With times=1 only the first reply is cut; the client asks again, and the caller sees just the
  // value.
  PanelServicePeer peer(std::string(kConfig) + "[behaviour]\nmode=close-mid-reply\ntimes=1\n");
  EXPECT_EQ(L"C:\\Inetpub\\vhosts", TarvoSrvClient::getInstance().getString(L"HTTPD_VHOSTS_D"));
}

TEST(PanelServicePeer, RefusingServiceFailsAfterOneRetry) {
  PanelServicePeer peer(std::string(kConfig) + "[behaviour]\nmode=refuse\n");
  try {
    TarvoSrvClient::getInstance().getString(L"PRODUCT_ROOT_D");
    ADD_FAILURE() << "nothing raised";
  } catch (const vexception& e) {
    // A short transfer, the end of the pipe met by a pending read, or (when the retry comes
    // before the service has made its next instance) no pipe to connect to.
    const std::wstring text = e.messageText();
    const std::wstring noPipe = L"at Unable to connect to pipe \\\\.\\pipe\\trvpipe";
    // The last alternative compares only the end of the text, after the system's own wording. The
    // size check comes first because the subtraction would wrap on a shorter text.
    EXPECT_TRUE(text == L"Can't connect tarvo service" || text == L"Completed only 0 of 4 bytes" ||
                (text.size() > noPipe.size() && text.compare(text.size() - noPipe.size(), noPipe.size(), noPipe) == 0))
        << std::string(text.begin(), text.end());
    // The last recorded location names the client call with its argument, whichever of the texts
    // was raised.
    EXPECT_EQ(L"getString(PRODUCT_ROOT_D)", e.locations().back().context);
  }
}

TEST(PanelServicePeer, GarbageReplyIsAProtocolError) {
  PanelServicePeer peer(std::string(kConfig) + "[behaviour]\nmode=garbage\ntimes=1\n");
  TarvoSrvClient& client = TarvoSrvClient::getInstance();
  EXPECT_EQ(L"Unsupported char size when read C-string from serializer.",
            failureText([&] { client.getString(L"PRODUCT_ROOT_D"); }));
  // A well-framed reply, however wrong, is read whole: the next request is answered rightly.
  EXPECT_EQ(L"C:\\Program Files\\Tarvo", client.getString(L"PRODUCT_ROOT_D"));
}

TEST(PanelServicePeer, HungServiceHoldsTheQueryUntilItEnds) {
  auto peer = std::make_unique<PanelServicePeer>(std::string(kConfig) + "[behaviour]\nmode=hang\n");
  TarvoSrvClient& client = TarvoSrvClient::getInstance();
  // Lets the test wait with a time limit, which joining the thread would not allow.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::wstring result;
  std::thread caller([&] {
    result = failureText([&] { client.getString(L"PRODUCT_ROOT_D"); });
    SetEvent(done);
  });
  // Still unsignalled after 300 ms means the query is really waiting and has not returned early.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(done, 300))
      << "the query did not wait for the answer";
  peer.reset(); // the service dies: the query fails, with no value made up
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 20000));
  // The thread writes result by reference, so the string may be read only after the join.
  caller.join();
  CloseHandle(done);
  EXPECT_NE(std::wstring::npos, result.find(L"Unable to connect to pipe")) << std::string(result.begin(), result.end());
}

} // namespace
