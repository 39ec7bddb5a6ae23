// The transfer layer against a loopback server of the test's own: the answer cap holds for every
// request and every sink, the deadline ends a transfer that never idles, and nothing a callback
// throws crosses libcurl.
#include "service/http/HttpClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace tessaly::service {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Serves `size` bytes at /announced (with a length) and /chunked (without), and a 20-byte answer
// at /trickle, one byte every 100 ms.
class LoopbackServer {
public:
    // The routes are registered before the listening thread starts, and the constructor returns
    // only once the server is running, so a test can connect at once.
    LoopbackServer() {
        server_.Get(R"(/announced/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            const std::size_t size = std::stoull(request.matches[1]);
            // The provider is called again until the announced size has been written. It may
            // ignore the offset because all bytes are the same.
            response.set_content_provider(size, "application/octet-stream",
                                          [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                              const std::string chunk(std::min<std::size_t>(length, 65536), 'x');
                                              (void)offset;
                                              // A failed write, as when the client has hung up, is
                                              // passed on as false and ends the answer early. The
                                              // refused transfers rely on this, since they leave
                                              // most of the body unsent.
                                              return sink.write(chunk.data(), chunk.size());
                                          });
        });
        server_.Get(R"(/chunked/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            // The handler returns before the body is sent, so the count must live on the heap,
            // owned by the provider that uses it.
            auto left = std::make_shared<std::size_t>(std::stoull(request.matches[1]));
            response.set_chunked_content_provider("application/octet-stream",
                                                  [left](std::size_t, httplib::DataSink& sink) {
                                                      if (*left == 0) {
                                                          // With no announced length, this is what ends the
                                                          // body; returning true without it would just get the
                                                          // provider called again.
                                                          sink.done();
                                                          return true;
                                                      }
                                                      const std::string chunk(std::min<std::size_t>(*left, 65536), 'x');
                                                      *left -= chunk.size();
                                                      return sink.write(chunk.data(), chunk.size());
                                                  });
        });
        server_.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
            auto sent = std::make_shared<int>(0);
            response.set_chunked_content_provider("text/plain", [sent](std::size_t, httplib::DataSink& sink) {
                if (*sent == 20) {
                    sink.done();
                    return true;
                }
                // The first byte goes out at once and the other nineteen wait 100 ms each, so the
                // whole answer takes about 1.9 s.
                if ((*sent)++ > 0) std::this_thread::sleep_for(100ms);
                return sink.write("x", 1);
            });
        });
        // A free port picked by the system lets several test runs share a machine. Binding here,
        // before the thread starts, means port_ is set before url() can be called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~LoopbackServer() {
        // The order matters: stop() makes the listening call return, and only then can join()
        // finish. Destroying a thread that is still joinable would end the program.
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class HttpClientTest : public ::testing::Test {
protected:
    // Turns the asynchronous start into a blocking call. The completion is delivered through
    // replies_ while the test's thread waits, so this must not be called from that queue.
    HttpResponse fetch(HttpRequest request) {
        // A promise can be moved but not copied; holding it through a shared pointer keeps the
        // callback copyable, as std::function requires.
        auto done = std::make_shared<std::promise<HttpResponse>>();
        auto answer = done->get_future();
        client_.start(std::move(request), replies_,
                      [done](HttpResponse response) { done->set_value(std::move(response)); });
        EXPECT_EQ(answer.wait_for(30s), std::future_status::ready);
        return answer.get();
    }
    // The process id keeps parallel runs apart, but within one process the name is the same each
    // time, so a case has to remove its file before the next one.
    std::string scratchFile() const {
        return (std::filesystem::temp_directory_path() / ("tessaly-http-" + std::to_string(::getpid()))).string();
    }

    // Members are destroyed in reverse order: the client first, then the queue its completions go
    // to, then the server it talks to. Reordering them would let a transfer outlive its queue.
    LoopbackServer server_;
    platform::SerialQueue replies_{"http test replies"};
    HttpClient client_{"http test"};
};

TEST_F(HttpClientTest, TheCapHoldsInMemoryAndInAFileWithOrWithoutAnAnnouncedLength) {
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::size_t> cap;
        bool toFile;
        bool refused;
    };
    const std::string big = std::to_string(4 * kMiB);
    // One byte more than the default cap, so the limit is tested at its edge and not just far
    // above it.
    const std::string overDefault = std::to_string(kDefaultMaxBodyBytes + 1);
    // The rows cross the two ways of sending with the two sinks. The cap is inclusive: a body of
    // exactly 1 MiB under a 1 MiB cap is taken. A request without a cap falls back to the default
    // instead of being unlimited, which the 4 MiB row shows is still large enough for ordinary
    // answers.
    const Case cases[] = {
        {"announced, memory", "/announced/" + big, kMiB, false, true},
        {"chunked, memory", "/chunked/" + big, kMiB, false, true},
        {"announced, file", "/announced/" + big, kMiB, true, true},
        {"chunked, file", "/chunked/" + big, kMiB, true, true},
        {"exactly the cap", "/chunked/" + std::to_string(kMiB), kMiB, true, false},
        {"no cap set, memory", "/chunked/" + overDefault, std::nullopt, false, true},
        {"no cap set, file", "/announced/" + overDefault, std::nullopt, true, true},
        {"no cap set, under the default", "/chunked/" + big, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = server_.url(c.path);
        request.maxBodyBytes = c.cap;
        const std::string file = scratchFile();
        if (c.toFile) request.bodyFile = file;
        const HttpResponse response = fetch(std::move(request));
        const std::size_t cap = c.cap.value_or(kDefaultMaxBodyBytes);
        EXPECT_LE(response.body.size(), cap);
        if (c.toFile) {
            // The size on disk is checked for refused transfers too: what was written before the
            // refusal must not exceed the cap. file_size throws if the file is missing, so it has
            // to exist by now.
            EXPECT_LE(std::filesystem::file_size(file), cap);
        }
        // Comes before the fatal check below, which would leave the test and the file behind.
        std::filesystem::remove(file);
        ASSERT_EQ(response.error.has_value(), c.refused);
        if (c.refused) {
            // The server did answer 200, but a refused body turns the whole response into a failed
            // transfer.
            EXPECT_EQ(response.status, -999);
            EXPECT_EQ(response.error->code, CURLE_FILESIZE_EXCEEDED);
            EXPECT_EQ(response.error->message, "the answer is larger than " + std::to_string(cap) + " bytes");
        } else {
            EXPECT_EQ(response.status, 200);
        }
    }
}

TEST_F(HttpClientTest, TheDeadlineEndsATransferThatNeverIdles) {
    HttpRequest request;
    request.url = server_.url("/trickle");
    request.idleTimeout = 1000ms;  // a byte every 100 ms never trips it
    // Shorter than both the idle timeout and the roughly 1.9 s the answer takes, so neither of
    // those can be what ends the transfer.
    request.deadline = 500ms;
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse response = fetch(std::move(request));
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, CURLE_OPERATION_TIMEDOUT);
    // Less than the full answer needs, so waiting for all twenty bytes would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

// An owner stops its client before its completion queue goes: once stop() has returned, the
// client's thread has ended, what was in flight never completes and a later start sends nothing.
TEST_F(HttpClientTest, AStoppedClientCancelsWhatIsInFlightAndQueuesNothingMore) {
    // Atomic because the callbacks run on the reply queue while the test's thread reads the count.
    std::atomic<int> completions{0};
    HttpRequest inFlight;
    inFlight.url = server_.url("/trickle");  // two seconds long
    client_.start(std::move(inFlight), replies_, [&](HttpResponse) { ++completions; });
    client_.stop();
    HttpRequest later;
    later.url = server_.url("/announced/10");
    client_.start(std::move(later), replies_, [&](HttpResponse) { ++completions; });
    client_.stop();  // again: nothing more to do
    // An empty job run to its end on the serial queue: a completion queued before it would have
    // run by now, so the zero below is not just read too early.
    ASSERT_TRUE(replies_.sync([] {}));
    EXPECT_EQ(completions, 0);
}

TEST_F(HttpClientTest, TheDefaultDeadlineGrowsWithWhatTheTransferMayMove) {
    HttpRequest bare;
    // The base is 60 s. A request that sends nothing and sets neither a cap nor a file gets no
    // addition for the default cap.
    EXPECT_EQ(defaultDeadline(bare), 60s);
    HttpRequest upload;
    upload.body = Bytes(640 * 1024, 1);
    // One second is added per 64 KiB: 640 KiB gives 10 s on top of the base. The caps of 100 times
    // 64 KiB below add 100 s in the same way.
    EXPECT_EQ(defaultDeadline(upload), 70s);
    HttpRequest download;
    download.bodyFile = "/nowhere";
    download.maxBodyBytes = 64 * 1024 * 100;
    EXPECT_EQ(defaultDeadline(download), 160s);
    HttpRequest package;  // a cap of its own counts in memory too
    package.maxBodyBytes = 64 * 1024 * 100;
    EXPECT_EQ(defaultDeadline(package), 160s);
    HttpRequest fileAtTheDefaultCap;
    fileAtTheDefaultCap.bodyFile = "/nowhere";
    // A download to a file counts the default cap when none is set; at the same rate 256 s stands
    // for 16 MiB.
    EXPECT_EQ(defaultDeadline(fileAtTheDefaultCap), 60s + 256s);
}

TEST_F(HttpClientTest, AThrowingProgressReportAbandonsTheTransferInsteadOfCrossingLibcurl) {
    HttpRequest request;
    request.url = server_.url("/chunked/" + std::to_string(kMiB));
    // Reports may come before any byte has arrived; waiting for received > 0 makes the throw
    // happen in the middle of the transfer.
    request.progress = [](std::int64_t received, std::int64_t) {
        if (received > 0) throw std::runtime_error("the window went away");
    };
    const HttpResponse response = fetch(std::move(request));
    ASSERT_TRUE(response.error);
    // This is libcurl's code for a callback that asked it to stop, so the exception was caught
    // inside the callback and turned into that request. Letting it unwind through libcurl's C
    // frames would be undefined behaviour.
    EXPECT_EQ(response.error->code, CURLE_ABORTED_BY_CALLBACK);
}

}  // namespace
}  // namespace tessaly::service
