/*
 * Checks the /share HTTP endpoint from outside: curl runs as a child process against a server on a
 * loopback port, and its status code is compared. The fixture picks the port, injects the login
 * check and the file sniffer as callbacks, and starts the server before each test. The test thread
 * blocks while curl runs, so requests are answered elsewhere and the callbacks work on fixture
 * state meanwhile.
 */
#include "plugins/DeriVirServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tessaly::test {
namespace {

// A loopback port nobody listens on at the moment.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the zero initialisation, which makes bind choose a free one;
    // getsockname then writes the chosen port into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Makes one shell word of any text. A single quote inside closes the quoted part, is added
// escaped, and opens it again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The status curl received, "000" when it could not connect.
std::string curlStatus(const std::string& arguments) {
    // The body is thrown away and -w prints just the status, so the pipe carries nothing else. The
    // arguments reach the shell as they are, so callers quote their own values. A server that
    // sends no answer within ten seconds also gives "000".
    const std::string command = "curl -s -o /dev/null -w '%{http_code}' --max-time 10 " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "popen";
    std::array<char, 64> buffer{};
    std::string out;
    while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    ::pclose(pipe);
    return out;
}

class ShareEndpoint : public ::testing::Test {
protected:
    void SetUp() override {
        port = freePort();
        server = std::make_unique<DeriVirServer>(
            port, DeriVirServer::Checks{[this] { return logined.load(); },
                                        [this](const std::string& path) { sniffed.push_back(path); }});
        ASSERT_TRUE(server->run());
    }

    std::string url(const std::string& query) const {
        return shellQuote("http://127.0.0.1:" + std::to_string(port) + "/share" + query);
    }

    // Atomic because the test thread changes it while the server is running and may be reading it
    // through the login callback.
    std::atomic<bool> logined{true};
    std::vector<std::string> sniffed;
    int port = 0;
    // Declared after the state its callbacks use, so the server is destroyed before logined and
    // sniffed are.
    std::unique_ptr<DeriVirServer> server;
    TempFolder folder;
};

TEST_F(ShareEndpoint, AnswersShareRequestsByKindAndLogin) {
    const auto notUtf8 = folder.path() / "not-utf8";
    // The byte 0xff cannot occur in UTF-8. Going through a file lets curl send the bytes
    // unchanged.
    std::ofstream(notUtf8, std::ios::binary) << "\xff\xfe/path";
    const struct {
        const char* what;
        std::string arguments;
        const char* status;
    } cases[] = {
        {"image", "-X POST --data-binary x " + url("?type=image"), "200"},
        {"path with a UTF-8 body, no such file", "-X POST --data-binary '/no/such/文件.png' " + url("?type=path"),
         "200"},
        {"path not UTF-8", "-X POST --data-binary @" + shellQuote(notUtf8.string()) + " " + url("?type=path"), "403"},
        {"no query", "-X POST --data-binary x " + url(""), "403"},
        {"empty query", "-X POST --data-binary x " + url("?"), "403"},
        {"other type", "-X POST --data-binary x " + url("?type=text"), "403"},
        {"a web page's request", "-X POST -H 'Origin: https://example.com' --data-binary x " + url("?type=image"),
         "403"},
        {"a rebound host name",
         "-X POST -H 'Host: attacker.example:" + std::to_string(port) + "' --data-binary x " + url("?type=image"),
         "403"},
        {"localhost by name",
         "-X POST -H 'Host: localhost:" + std::to_string(port) + "' --data-binary x " + url("?type=image"), "200"},
    };
    // For type=path the encoding of the body decides, not the file's existence: the missing .png
    // gets 200, the bytes starting with 0xff get 403. The Origin and foreign Host rows repeat the
    // accepted image request, so that one header alone accounts for the 403.
    for (const auto& c : cases) {
        EXPECT_EQ(curlStatus(c.arguments), c.status) << c.what;
    }
    // The request is the one the first table row got 200 for, so only the login state differs.
    logined = false;
    EXPECT_EQ(curlStatus("-X POST --data-binary x " + url("?type=image")), "403") << "logged out";
}

TEST_F(ShareEndpoint, RefusesABodyOverTheFileSizeLimit) {
    const auto big = folder.path() / "big.bin";
    {
        // Sixteen blocks of 1 MiB make 16,777,216 bytes. The inner scope closes the stream, so the
        // file is completely written before curl reads it.
        std::ofstream out(big, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 16; ++i) out << block;
    }
    EXPECT_EQ(curlStatus("-X POST --data-binary @" + shellQuote(big.string()) + " " + url("?type=image")), "413");
}

TEST_F(ShareEndpoint, AFifoPathDoesNotHoldTheHandler) {
    // The real sniff: a FIFO is refused without being opened for a blocking read.
    server.reset();
    // The old server had to go first because this one binds the same port. Login is fixed to true,
    // so the default sniffer is the only part that could delay the answer.
    server = std::make_unique<DeriVirServer>(
        port, DeriVirServer::Checks{[] { return true; }, DeriVirServer::defaultChecks().sniffFile});
    ASSERT_TRUE(server->run());
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without an @ the path text itself is the body, so curl never opens the FIFO. It has no
    // writer: a blocking open in the handler would wait until curl's time limit and give "000".
    EXPECT_EQ(curlStatus("-X POST --data-binary " + shellQuote(fifo.string()) + " " + url("?type=path")), "200");
}

TEST_F(ShareEndpoint, ListensOnLoopbackOnlyAndGivesWayToATakenPort) {
    // Another loopback address of the same machine is not served.
    EXPECT_EQ(curlStatus("-X POST --data-binary x " +
                         shellQuote("http://127.0.0.2:" + std::to_string(port) + "/share?type=image")),
              "000");
    // The second server must report the taken port through run(), and the last request shows that
    // the first one goes on answering.
    DeriVirServer second(port, DeriVirServer::Checks{[] { return true; }, {}});
    EXPECT_FALSE(second.run());
    EXPECT_EQ(curlStatus("-X POST --data-binary x " + url("?type=image")), "200");
}

}  // namespace
}  // namespace tessaly::test
