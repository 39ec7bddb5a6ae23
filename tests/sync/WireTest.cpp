// What a peer sees of each request type on the wire: the signature's header fields in the order
// they travel (the service checks them in that order), read by a loopback listener that keeps
// every request as it arrived.
#include "SyncTestSupport.h"
#include "sync/DownloadFileManager.h"
#include "sync/FavouriteRequests.h"
#include "sync/PullStashwell.h"
#include "sync/UploadFileManager.h"
#include "tests/support/LoopbackSockets.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <thread>

namespace tessaly::test {
namespace {

// Takes one request per connection, keeps its request line, header names in order and body, and
// answers 200 with a JSON body.
class RawListener {
public:
    // The thread starts in the body, not in an initializer, because worker_ is declared before
    // mutex_ and requests_, which serve() uses. Calling listen() first lets a client connect as
    // soon as the constructor returns: its connection waits in the backlog until serve() accepts
    // it.
    RawListener() {
        const BoundSocket bound = bindLoopback();
        fd_ = bound.fd;
        port_ = bound.port;
        listen(fd_, 8);
        worker_ = std::thread([this] { serve(); });
    }
    // The shutdown makes the accept() that serve() blocks in fail, which is the loop's one way
    // out. Without it join() could wait forever, and a std::thread destroyed while still joinable
    // ends the process.
    ~RawListener() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        worker_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    struct Request {
        std::string line;
        std::vector<std::string> headers;  // names, in order
        std::string body;
    };
    // Hands out a copy made under the lock, so a test can go on reading it while serve() appends.
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Serves one connection at a time on the worker thread. Requests are therefore kept in the
    // order their connections were accepted, and a connection that closes before its head is
    // complete leaves no entry.
    void serve() {
        for (;;) {
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::string data;
            char buffer[4096];
            std::size_t headEnd = std::string::npos;
            std::size_t wanted = 0;
            // One recv() may bring part of a head, or the head with some of the body, so the bytes
            // pile up in data until the whole request is there or the peer stops sending.
            for (;;) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                data.append(buffer, static_cast<std::size_t>(got));
                // The head's end is looked for until it is found once, and the body length is
                // worked out at that moment. A match beyond headEnd would be body text and does
                // not count. 16 is the length of "Content-Length: "; with no such header wanted
                // stays 0, so a GET is complete at its blank line.
                if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                    const auto at = data.find("Content-Length: ");
                    wanted = at != std::string::npos && at < headEnd ? std::stoul(data.substr(at + 16)) : 0;
                }
                // The 4 is the blank line's "\r\n\r\n". If it starts at byte 100 and
                // Content-Length is 20, the request is complete at 124 bytes.
                if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted) break;
            }
            if (headEnd != std::string::npos) {
                Request request;
                std::istringstream head(data.substr(0, headEnd));
                // getline splits at '\n' only, so the line keeps its trailing '\r'. Compare its
                // start, not the whole of it.
                std::getline(head, request.line);
                for (std::string header; std::getline(head, header);)
                    request.headers.push_back(header.substr(0, header.find(':')));
                request.body = data.substr(headEnd + 4);
                // The request is stored before the reply goes out, so a caller that has its answer
                // already finds the request in requests(). The lock ends with this block and is
                // not held while sending.
                std::lock_guard lock(mutex_);
                requests_.push_back(std::move(request));
            }
            const std::string body = R"({"code":0})";
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
            send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread worker_;
    std::mutex mutex_;
    std::vector<Request> requests_;
};

// Keeps the order and any repeats of the incoming names; the set only decides membership. A field
// sent twice shows up twice and fails the comparison, and the match is case-sensitive.
std::vector<std::string> signatureFields(const std::vector<std::string>& headers) {
    static const std::set<std::string> kFields = {"s", "ts", "sv", "st", "version"};
    std::vector<std::string> fields;
    for (const auto& name : headers)
        if (kFields.count(name)) fields.push_back(name);
    return fields;
}

class WireTest : public SyncTest {};

TEST_F(WireTest, EachRequestTypeSendsItsHeaderFieldsInItsOwnOrder) {
    RawListener listener;
    // Only the base URL is replaced, so the requests below reach the listener with the run's other
    // settings unchanged.
    auto settings = *runSettings();
    settings.baseUrl = listener.url();
    service::ServiceConfig::install(settings);
    storeText({.name = "on the wire", .time = 100, .historyId = std::string("5001")});
    HistoryModel record = *rowOf("on the wire");
    // The edits go to copies so that record keeps history id 5001 for the update, fetch, deletion
    // and favourite cases. Only the creation case sends a clip without an id.
    HistoryModel created = record.copy();
    created.set_history_id(std::nullopt);
    HistoryModel image = record.copy();
    image.set_type("image_data+zip+enc");
    image.set_file_hash(hashOf("an image on the wire"));
    image.set_key_hash(ZeroManager::sharedInstance().currentKeyHash());

    // Both orders hold the same five names and end in "version"; they differ in the four before
    // it.
    const std::vector<std::string> pushOrder = {"st", "sv", "ts", "s", "version"};
    const std::vector<std::string> layerOrder = {"s", "ts", "sv", "st", "version"};
    struct Case {
        const char* what;
        std::string line;  // the request line's start
        // Empty means that none of the five names may appear, as for the favourite change.
        std::vector<std::string> fields;
        std::function<void(std::function<void()> done)> send;
    };
    // The lambdas hold created, record and image by reference, so those must outlive the table.
    // Each one drops the answer's arguments and just reports that an answer came.
    const std::vector<Case> cases = {
        {"creation", "POST /push/", pushOrder,
         [&](auto done) { service::PushClipsManager::sharedInstance().Post(created, [done](auto&) { done(); }); }},
        {"update", "PUT /push/", layerOrder,
         [&](auto done) { service::PushClipsManager::sharedInstance().Put(record, [done](auto&) { done(); }); }},
        {"fetch", "GET /push/", pushOrder,
         [&](auto done) { service::PushClipsManager::sharedInstance().Get(record, [done](auto, auto) { done(); }); }},
        {"deletion", "DELETE /push/", pushOrder,
         [&](auto done) { service::PushClipsManager::sharedInstance().Del(record, [done](auto&) { done(); }); }},
        {"download", "GET /download_file/", pushOrder,
         [&](auto done) {
             sync::DownloadFileManager::sharedInstance().downloadHistory(image, [done](auto, auto) { done(); });
         }},
        {"upload token", "GET /get_upload_token/", layerOrder,
         [&](auto done) {
             // The bytes are stored under the image's own file hash before the upload, so there is
             // a local file for it to find.
             ClipFileManager::sharedInstance().saveString("image bytes", *image.file_hash());
             sync::UploadFileManager::sharedInstance().upload(image, [done](auto, auto) { done(); });
         }},
        {"pull", "GET /pull/", layerOrder,
         [&](auto done) {
             // The callback holds the shared_ptr too, which keeps the pull object alive until its
             // answer, after this lambda has returned.
             auto pull = std::make_shared<sync::PullStashwell>();
             pull->request([pull, done](auto, auto, auto) { done(); });
         }},
        {"favourite change",
         "POST /set_favourite/",
         {},
         [&](auto done) {
             sync::SetFavouriteRequestManager::sharedInstance().setFavourite(record, [done](auto&) { done(); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = listener.requests().size();
        bool done = false;
        c.send([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 10s));
        const auto requests = listener.requests();
        // Exactly one more than before: a retry or a second request within a case fails here, and
        // requests.back() below is surely this case's request.
        ASSERT_EQ(requests.size(), before + 1);
        const auto& sent = requests.back();
        // rfind with position 0 tests for a prefix, leaving the rest of the path and any query
        // free.
        EXPECT_EQ(sent.line.rfind(c.line, 0), 0u) << sent.line;
        EXPECT_EQ(signatureFields(sent.headers), c.fields);
        if (c.line == "PUT /push/") {
            EXPECT_EQ(sent.body.find("\"content\""), std::string::npos) << "an update carries no content";
        }
    }
}

}  // namespace
}  // namespace tessaly::test
