#include "plugins/DeriVirServer.h"
#include "tests/support/LoopbackSockets.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessaly::test {
namespace {

// Inside single quotes the shell expands nothing, but a quote cannot stand there: each one closes
// the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The status curl received, "000" when it could not connect.
std::string curlStatus(const std::string& arguments) {
    // The arguments go into the shell line as they are: callers quote paths and URLs themselves,
    // and may add a redirection such as "< file". The time limit turns a server that never answers
    // into a failed comparison instead of a hang.
    const std::string command = "curl -s -o /dev/null -w '%{http_code}' --max-time 10 " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // No expected status has this text, so a failed popen shows up in the comparison.
    if (!pipe) return "popen";
    std::array<char, 64> buffer{};
    std::string out;
    while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    ::pclose(pipe);
    return out;
}

// A raw client: connects to the loopback port; a receive of more than 10 s counts as no answer.
class RawClient {
public:
    // A failed connect does not throw; it is only recorded, and a test that depends on it asks
    // connected().
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        const sockaddr_in address = loopbackAddress(port);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        timeval patience{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The source gives up its descriptor and keeps -1, so only one of the two closes the socket.
    // The vectors of idle clients need this when they grow.
    RawClient(RawClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)), connected_(other.connected_) {}
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) const {
        // MSG_NOSIGNAL makes a write to a closed connection return an error; without it SIGPIPE
        // would end the whole test process. A partial send counts as failure.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The status of the answer's first line; "timeout" when none came, "closed" when the server
    // closed without one.
    std::string status() const {
        std::string answer;
        char buffer[512];
        // The first line may arrive in pieces. Whatever came with it is read and dropped, so
        // status() can be asked once per answer.
        while (answer.find("\r\n") == std::string::npos) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            // An expired receive time-out is reported as EAGAIN or EWOULDBLOCK; other errors, such
            // as a reset, count as closed.
            if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? "timeout" : "closed";
            if (got == 0) return "closed";
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        // In "HTTP/1.1 403 Forbidden" the status stands at positions 9 to 11, hence the minimum of
        // 12 characters.
        return answer.size() >= 12 && answer.starts_with("HTTP/1.") ? answer.substr(9, 3) : "garbled";
    }
    // True when the server closed the connection (after its answer, if any).
    bool closedByServer() const {
        char buffer[512];
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got == 0) return true;
            // A reset also means that the server ended the connection; only a time-out means it is
            // still open.
            if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

// Each entry in `fields` brings its own line end; the last "\r\n" is the empty line that closes
// the head. Host is already in it, so a Host in `fields` makes a second one.
std::string head(const std::string& requestLine, int port, const std::string& fields = "") {
    return requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields + "\r\n";
}

// Lets this process hold as many sockets as it may, up to `wanted` beside the ones it has;
// answers how many that is.
int raiseOpenFileLimit(int wanted) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit up to the hard one without privileges.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    constexpr rlim_t kInUse = 200;  // the server's own connections and what the process holds
    if (limit.rlim_cur == RLIM_INFINITY) return wanted;
    // With a limit of 1024 and 2000 wanted, 824 are left. The comparison comes before the
    // subtraction because rlim_t is unsigned and would wrap below 200.
    return limit.rlim_cur <= kInUse ? 0 : static_cast<int>(std::min<rlim_t>(wanted, limit.rlim_cur - kInUse));
}

class ShareEndpoint : public ::testing::Test {
protected:
    void SetUp() override {
        port = freeLoopbackPort();
        server = std::make_unique<DeriVirServer>(
            port, DeriVirServer::Checks{[this] { return logined.load(); },
                                        [this](const std::string& path) { sniffed.push_back(path); }});
        // A fatal failure here keeps the test body from running against a server that does not
        // listen.
        ASSERT_TRUE(server->run());
    }

    std::string url(const std::string& query) const {
        return shellQuote("http://127.0.0.1:" + std::to_string(port) + "/share" + query);
    }

    // This flag and the list below are declared before the server and so outlive it: its checks
    // refer to them through `this`. The flag is atomic, so a test may change it while the server
    // runs.
    std::atomic<bool> logined{true};
    std::vector<std::string> sniffed;
    int port = 0;
    std::unique_ptr<DeriVirServer> server;
    TempFolder folder;
};

TEST_F(ShareEndpoint, AnswersShareRequestsByKindAndLogin) {
    const auto notUtf8 = folder.path() / "not-utf8";
    // The temporary stream is closed at the end of the statement, so curl finds the complete file.
    // The bytes FF and FE never occur in UTF-8.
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
    // The file a path names need not exist for a 200, but the body must be UTF-8. The Host must be
    // the server's own, by address or as localhost, and a request with an Origin is refused.
    for (const auto& c : cases) {
        EXPECT_EQ(curlStatus(c.arguments), c.status) << c.what;
    }
    // The same request was answered with 200 above: the login is asked for again while the server
    // runs, not only at its start.
    logined = false;
    EXPECT_EQ(curlStatus("-X POST --data-binary x " + url("?type=image")), "403") << "logged out";
}

TEST_F(ShareEndpoint, RefusesABodyOverTheFileSizeLimit) {
    const auto big = folder.path() / "big.bin";
    {
        // Sixteen blocks of 1 MiB make 16,777,216 bytes, and the enclosing scope closes the file
        // before curl reads it.
        std::ofstream out(big, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 16; ++i) out << block;
    }
    EXPECT_EQ(curlStatus("-X POST --data-binary @" + shellQuote(big.string()) + " " + url("?type=image")), "413");
}

TEST_F(ShareEndpoint, AFifoPathDoesNotHoldTheHandler) {
    // The real sniff: a FIFO is refused without being opened for a blocking read.
    server.reset();
    server = std::make_unique<DeriVirServer>(
        port, DeriVirServer::Checks{[] { return true; }, DeriVirServer::defaultChecks().sniffFile});
    ASSERT_TRUE(server->run());
    const auto fifo = folder.path() / "fifo";
    // Nobody ever opens the FIFO for writing, so a blocking open for reading would never return
    // and curl would run into its time limit.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(curlStatus("-X POST --data-binary " + shellQuote(fifo.string()) + " " + url("?type=path")), "200");
}

TEST_F(ShareEndpoint, RefusesByTheHeadBeforeAnyOfTheBodyArrives) {
    // Each head declares a body that never comes: the answer must not wait for it.
    const std::string post = "POST /share?type=image HTTP/1.1";
    const std::string body = "Content-Length: 1000\r\n";
    const std::string ownHost = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // A malformed or ambiguous head gives 400, a well-formed one from the wrong sender or of the
    // wrong kind 403. Two Host fields give 400 even when the first is a stranger's, so the doubled
    // field outranks the wrong name. The length 15728641 is one byte more than 15 MiB.
    const struct {
        const char* what;
        std::string request;
        const char* status;
    } cases[] = {
        {"a web page's request", head(post, port, "Origin: https://example.com\r\n" + body), "403"},
        {"a rebound host name", post + "\r\nHost: attacker.example:" + std::to_string(port) + "\r\n" + body + "\r\n",
         "403"},
        {"no host", post + "\r\n" + body + "\r\n", "403"},
        {"two hosts", head(post, port, ownHost + body), "400"},
        {"two hosts, the first a stranger", post + "\r\nHost: attacker.example\r\n" + ownHost + body + "\r\n", "400"},
        {"a declared body over the cap", head(post, port, "Content-Length: 15728641\r\n"), "413"},
        {"two lengths", head(post, port, body + "Content-Length: 5\r\n"), "400"},
        {"a length and chunks", head(post, port, body + "Transfer-Encoding: chunked\r\n"), "400"},
        {"another transfer coding", head(post, port, "Transfer-Encoding: gzip\r\n"), "400"},
        {"a length that is no number", head(post, port, "Content-Length: -1\r\n"), "400"},
        {"another kind", head("POST /share?type=text HTTP/1.1", port, body), "403"},
        {"another path", head("POST /other?type=image HTTP/1.1", port, body), "404"},
        {"a field folded over two lines", head(post, port, "X-A: 1\r\n  2\r\n" + body), "400"},
        {"not HTTP", "HELLO\r\n\r\n", "400"},
    };
    for (const auto& c : cases) {
        // Each case needs its own connection, since an answer or a close left from the case before
        // would be taken for this one's.
        RawClient client(port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(c.request));
        EXPECT_EQ(client.status(), c.status) << c.what;
    }
    logined = false;
    RawClient loggedOut(port);
    ASSERT_TRUE(loggedOut.send(head(post, port, body)));
    EXPECT_EQ(loggedOut.status(), "403") << "logged out";
}

TEST_F(ShareEndpoint, TwoHostHeadersAreABadRequest) {
    const std::string ownHost = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // A second Host is refused even when it repeats the first. The length of 0 makes the request
    // complete, so nothing but the doubled field is left to object to.
    for (const std::string& second : {ownHost, std::string("Host: attacker.example\r\n")}) {
        RawClient client(port);
        ASSERT_TRUE(client.send(head("POST /share?type=image HTTP/1.1", port, second + "Content-Length: 0\r\n")));
        EXPECT_EQ(client.status(), "400") << second;
    }
}

TEST_F(ShareEndpoint, ARequestWithoutALengthHasNoBodyAndIsAnsweredWithoutWaitingForTheClient) {
    RawClient client(port);
    ASSERT_TRUE(client.send(head("POST /share?type=path HTTP/1.1", port)));
    EXPECT_EQ(client.status(), "200");  // the client keeps its side open
    // The sniff still runs, once, with an empty path.
    ASSERT_EQ(sniffed.size(), 1u);
    EXPECT_EQ(sniffed[0], "");
}

TEST_F(ShareEndpoint, ChunkedBodiesAreDecodedAndCappedAsTheyArrive) {
    const std::string path = "/tmp/shared 文件.png";
    {
        // The path split inside a character and across chunks.
        RawClient client(port);
        // The chunks hold 5, 8 and 9 bytes, 22 together. The cut at byte 13 falls after the first
        // of the three bytes of 文, which starts at byte 12. The chunk extension and the trailer
        // field must not end up in the path.
        ASSERT_EQ(path.size(), 22u);
        const std::string chunks = "5\r\n" + path.substr(0, 5) + "\r\n8;ext=1\r\n" + path.substr(5, 8) + "\r\n9\r\n" +
                                   path.substr(13) + "\r\n0\r\nX-Trailer: t\r\n\r\n";
        ASSERT_TRUE(
            client.send(head("POST /share?type=path HTTP/1.1", port, "Transfer-Encoding: chunked\r\n") + chunks));
        EXPECT_EQ(client.status(), "200");
        ASSERT_EQ(sniffed.size(), 1u);
        EXPECT_EQ(sniffed[0], path);
    }
    {
        RawClient client(port);
        ASSERT_TRUE(
            client.send(head("POST /share?type=image HTTP/1.1", port, "Transfer-Encoding: chunked\r\n") + "zz\r\n"));
        EXPECT_EQ(client.status(), "400") << "a chunk size that is no number";
    }
    {
        // A chunk size over the cap is refused before its data.
        RawClient client(port);
        // So many hexadecimal digits do not fit into 64 bits: a size that wrapped around could
        // pass for a small one, so the expected answer is 413.
        ASSERT_TRUE(client.send(head("POST /share?type=image HTTP/1.1", port, "Transfer-Encoding: chunked\r\n") +
                                "FFFFFFFFFFFFFFFFFFFFFF\r\n"));
        EXPECT_EQ(client.status(), "413");
    }
    // curl streams 20 MiB of unknown length from a pipe, chunked: refused at the cap.
    EXPECT_EQ(curlStatus("-X POST -T - " + url("?type=image") + " < /dev/zero"), "413");
    // 1 MiB sent the same way is accepted, so a body of unknown length is refused for its size and
    // not for being chunked.
    const auto small = folder.path() / "small.bin";
    std::ofstream(small, std::ios::binary) << std::string(1 << 20, 'x');
    EXPECT_EQ(curlStatus("-X POST -T - " + url("?type=image") + " < " + shellQuote(small.string())), "200");
}

TEST_F(ShareEndpoint, CapsTheHead) {
    std::string manyFields;
    // The 200 fields take only about 3 KB together, far less than the single field of 20 KiB
    // below: this case is about their number.
    for (int i = 0; i < 200; ++i) manyFields += "X-Field-" + std::to_string(i) + ": 1\r\n";
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"200 fields", head("POST /share?type=image HTTP/1.1", port, manyFields)},
        {"one field of 20 KiB",
         head("POST /share?type=image HTTP/1.1", port, "X-Big: " + std::string(20 * 1024, 'a') + "\r\n")},
        {"a head that never ends", "POST /share?type=image HTTP/1.1\r\nX-Big: " + std::string(64 * 1024, 'a')},
    };
    for (const auto& c : cases) {
        RawClient client(port);
        // The result is ignored because the server may answer and close before it has taken all
        // the bytes.
        client.send(c.request);
        EXPECT_EQ(client.status(), "431") << c.what;
    }
    EXPECT_EQ(curlStatus("-X POST --data-binary x " + url("?type=image")), "200");
}

TEST_F(ShareEndpoint, IdleAndTricklingClientsNeverKeepAGoodRequestWaiting) {
    const int held = raiseOpenFileLimit(2000);
    // A lower limit on open files does not fail the test; it runs with fewer connections and says
    // so.
    if (held < 2000) std::fprintf(stderr, "holding %d idle connections, as many as this process may\n", held);
    std::vector<RawClient> idle;
    for (int i = 0; i < held; ++i) {
        idle.emplace_back(port);
        ASSERT_TRUE(idle.back().connected()) << i;
    }
    std::vector<RawClient> trickling;
    for (int i = 0; i < 20; ++i) {
        trickling.emplace_back(port);
        // One byte begins a request that is never finished, unlike the idle clients, which send
        // nothing.
        trickling.back().send("P");
    }
    // All the other connections are still open here. Both kinds of client give up after ten
    // seconds, so a server that is held up gives another result than 200.
    EXPECT_EQ(curlStatus("-X POST --data-binary x " + url("?type=image")), "200");
    RawClient good(port);
    ASSERT_TRUE(good.send(head("POST /share?type=image HTTP/1.1", port)));
    EXPECT_EQ(good.status(), "200");
}

TEST_F(ShareEndpoint, ARequestMustArriveWholeWithinItsDeadlineWhateverItsPace) {
    server.reset();
    DeriVirServer::Limits limits;
    // At 50 ms a byte, about six bytes fit into the 300 ms. The head has more than fifty, so it
    // cannot be complete in time, though no single pause comes near the deadline.
    limits.requestDeadline = std::chrono::milliseconds(300);
    server = std::make_unique<DeriVirServer>(port, DeriVirServer::Checks{[] { return true; }, {}}, limits);
    ASSERT_TRUE(server->run());
    const std::string request = head("POST /share?type=image HTTP/1.1", port);
    RawClient slow(port);
    // One byte at a time, each in good time for a per-read time-out, until the server gives up.
    std::size_t sent = 0;
    std::atomic<bool> done{false};
    // Sending needs its own thread because status() blocks in the receive on the same socket.
    std::thread trickle([&] {
        for (; sent < request.size() && !done; ++sent) {
            if (!slow.send(request.substr(sent, 1))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const std::string status = slow.status();
    // Set before the join, so the loop stops even if sending still works. `sent` is a plain
    // variable and is read only after the thread has ended.
    done = true;
    trickle.join();
    EXPECT_EQ(status, "408");
    EXPECT_LT(sent, request.size());
    EXPECT_TRUE(slow.closedByServer());
}

TEST_F(ShareEndpoint, AnswersOnlyProcessesOfItsOwnUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The user is changed in a child process, so the server and the tests keep their own.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // The group goes first: after setuid the process no longer has the right to change it. If
        // either fails, the child leaves without a report.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        // Connected only after the change of user, so the socket belongs to the other user.
        const RawClient client(port);
        client.send(head("POST /share?type=image HTTP/1.1", port));
        const std::string status = client.status();
        [[maybe_unused]] const auto written = ::write(report[1], status.data(), status.size());
        ::_exit(0);
    }
    ::close(report[1]);
    char status[16] = {};
    // The parent has closed its writing end, so a child that ends without a report gives 0 here
    // instead of a wait without end. One byte of the zeroed buffer stays free to end the string.
    const auto got = ::read(report[0], status, sizeof status - 1);
    ::close(report[0]);
    int exitStatus = 0;
    ::waitpid(child, &exitStatus, 0);
    ASSERT_GT(got, 0);
    EXPECT_STREQ(status, "403") << "another user's request";
    EXPECT_EQ(curlStatus("-X POST --data-binary x " + url("?type=image")), "200") << "our own";
}

TEST_F(ShareEndpoint, ListensOnLoopbackOnlyAndGivesWayToATakenPort) {
    // Another loopback address of the same machine is not served.
    EXPECT_EQ(curlStatus("-X POST --data-binary x " +
                         shellQuote("http://127.0.0.2:" + std::to_string(port) + "/share?type=image")),
              "000");
    DeriVirServer second(port, DeriVirServer::Checks{[] { return true; }, {}});
    // The second server reports the taken port through its return value, and the request after it
    // shows that the first still answers.
    EXPECT_FALSE(second.run());
    EXPECT_EQ(curlStatus("-X POST --data-binary x " + url("?type=image")), "200");
}

}  // namespace
}  // namespace tessaly::test
