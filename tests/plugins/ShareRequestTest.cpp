/*
 * Checks the steps that read a share request: its head and query, its chunked body, the path it
 * carries and the local user who sent it. The readers are fed in small pieces, because their
 * results must not depend on where the data happens to be cut. The feeding loops stop at the first
 * status that asks for no more input. The owner lookup reads a table file written by the test, so
 * no real connection is needed.
 */
#include "plugins/share/HttpBody.h"
#include "plugins/share/HttpHead.h"
#include "plugins/share/LoopbackPeer.h"
#include "plugins/share/SharedPath.h"
#include "tests/support/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tessaly::share {
namespace {

// Feeds the bytes one at a time, as a slow client would send them.
HttpBody::Status feedByteByByte(HttpBody& body, const std::string& bytes, std::string& data) {
    // Empty input returns this status unchanged. Bytes after a final status are not fed, so `data`
    // holds just what was decoded up to that point.
    HttpBody::Status status = HttpBody::Status::NeedMore;
    for (std::size_t i = 0; i < bytes.size() && status == HttpBody::Status::NeedMore; ++i) {
        std::string_view one(bytes.data() + i, 1);
        status = body.feed(one, [&data](std::string_view part) { data.append(part); });
    }
    return status;
}

TEST(ShareRequestTest, ChunkedBodiesDecodeWhateverTheSplitAndStopAtTheCap) {
    const struct {
        const char* what;
        std::string bytes;
        HttpBody::Status status;
        std::string data;
    } cases[] = {
        {"chunks, an extension, a trailer", "3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nT: 1\r\n\r\n", HttpBody::Status::Done,
         "abcde"},
        {"upper-case size", "A\r\n0123456789\r\n0\r\n\r\n", HttpBody::Status::Done, "0123456789"},
        {"no CRLF after the data", "3\r\nabcX\r\n", HttpBody::Status::Malformed, "abc"},
        {"a bare LF", "3\nabc\r\n0\r\n\r\n", HttpBody::Status::Malformed, ""},
        {"no size", ";x\r\n", HttpBody::Status::Malformed, ""},
        {"a chunk over the cap", "11\r\n", HttpBody::Status::TooLarge, ""},
        {"chunks that add up over the cap", "8\r\n01234567\r\n9\r\n", HttpBody::Status::TooLarge, "01234567"},
        {"a size too long to read", std::string(2000, '0') + "1\r\n", HttpBody::Status::Malformed, ""},
    };
    for (const auto& c : cases) {
        // The cap is 16 bytes and chunk sizes are hexadecimal. "11" means 17 and is refused at its
        // size line, before any data; 8 followed by 9 adds up to 17 and is refused with the first
        // 8 bytes already delivered. "A" means 10 and fits.
        HttpBody body = HttpBody::chunked(16);
        std::string data;
        EXPECT_EQ(feedByteByByte(body, c.bytes, data), c.status) << c.what;
        EXPECT_EQ(data, c.data) << c.what;
    }
}

TEST(ShareRequestTest, APathBodyIsCheckedAsUtf8WhereverItsPartsAreCut) {
    const std::string path = "/tmp/文件 😀.png";
    // The NUL case is valid UTF-8 and is refused all the same. Its explicit length of 8 keeps the
    // literal from ending at that byte.
    const struct {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"a path", path, true},
        {"a character cut at the end", path + "\xE6\x96", false},
        {"a stray continuation byte", "/tmp/\x80", false},
        {"an overlong slash", "/tmp\xC0\xAF", false},
        {"a NUL byte", std::string("/tmp/a\0b", 8), false},
    };
    for (const auto& c : cases) {
        // The path holds characters of three and four bytes, so parts of one, two or three bytes
        // cut through the middle of them. The last step passes everything in one part.
        for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.bytes.size()}) {
            SharedPath shared;
            for (std::size_t i = 0; i < c.bytes.size(); i += step) shared.append(c.bytes.substr(i, step));
            EXPECT_EQ(shared.isValid(), c.valid) << c.what << ", parts of " << step;
            EXPECT_EQ(shared.path().has_value(), c.valid) << c.what << ", parts of " << step;
            if (c.valid) {
                EXPECT_EQ(*shared.path(), c.bytes);
            }
        }
    }
    // isValid() judges the text alone, and the length shows only in path(). A caller that needs a
    // file must therefore test path() itself.
    SharedPath tooLong;
    tooLong.append(std::string(SharedPath::kMaxPathBytes + 1, 'a'));
    EXPECT_TRUE(tooLong.isValid());
    EXPECT_FALSE(tooLong.path()) << "names no file";
}

TEST(ShareRequestTest, AHeadSentAByteAtATimeIsReadAsOneAndMeetsTheSameLimits) {
    const std::string head = "POST /share?type=path HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX-A:  a b \r\n\r\nbody";
    HeadReader reader;
    HeadParse parsed;
    // The loop ends with the byte that completes the head, so "body" is never fed and rest() is
    // empty. The second reader gets everything at once and keeps those four bytes for the body.
    for (const char c : head) {
        parsed = reader.append(std::string_view(&c, 1));
        if (parsed.status != HeadStatus::Incomplete) break;
    }
    ASSERT_EQ(parsed.status, HeadStatus::Complete);
    EXPECT_EQ(parsed.head.method, "POST");
    EXPECT_EQ(parsed.head.path(), "/share");
    EXPECT_EQ(parsed.head.query(), "type=path");
    // The name is found whatever its case, and the spaces around the value are dropped while the
    // one inside stays.
    EXPECT_EQ(parsed.head.value("x-a"), "a b");
    EXPECT_EQ(reader.rest(), "");
    HeadReader whole;
    EXPECT_EQ(whole.append(head).status, HeadStatus::Complete);
    EXPECT_EQ(whole.rest(), "body") << "the start of the body";

    const struct {
        const char* what;
        std::string bytes;
        HeadStatus status;
    } cases[] = {
        {"more fields than allowed", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n", HeadStatus::TooLarge},
        {"more bytes than allowed", "GET / HTTP/1.1\r\nA: " + std::string(100, 'a'), HeadStatus::TooLarge},
        {"a space before the colon", "GET / HTTP/1.1\r\nA : 1\r\n\r\n", HeadStatus::Malformed},
        {"a bare LF inside", "GET / HTTP/1.1\r\nA: 1\nB: 2\r\n\r\n", HeadStatus::Malformed},
        {"HTTP/2 on the request line", "GET / HTTP/2\r\n\r\n", HeadStatus::Malformed},
        {"an empty line first", "\r\nGET / HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
    };
    for (const auto& c : cases) {
        // Allows 64 bytes and two fields. The first case is 34 bytes long, so its third field is
        // what exceeds a limit; the second has one field but 119 bytes. Both are refused without
        // waiting for the end of the head.
        HeadReader limited({64, 2});
        HeadParse result;
        for (const char ch : c.bytes) {
            result = limited.append(std::string_view(&ch, 1));
            if (result.status != HeadStatus::Incomplete) break;
        }
        EXPECT_EQ(result.status, c.status) << c.what;
    }
}

sockaddr_in loopback(std::uint16_t port) { return test::loopbackAddress(port); }

TEST(ShareRequestTest, ThePeersOwnerIsTheUserOfTheClientsSocketNotOfOurs) {
    // 127.0.0.1:47517 is ours (uid 0 here); the client's socket is 127.0.0.1:40000 (0x9C40).
    const auto table = std::filesystem::temp_directory_path() / ("tessaly-tcp-" + std::to_string(::getpid()));
    std::ofstream(table)
        << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
           "   0: 0100007F:B99D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
           "   1: 0100007F:B99D 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
           "   2: 0100007F:9C41 0100007F:B99D 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n"
           "   3: 0100007F:9C40 0100007F:B99D 01 00000000:00000000 00:00000000 00000000  1000        0 4 1\n";
    EXPECT_EQ(ownerOfLoopbackPeer(loopback(40000), loopback(47517), table.string()), 1000u);
    // No row has port 40002. Like a table that cannot be opened, this gives no owner at all, which
    // must not be confused with uid 0.
    EXPECT_EQ(ownerOfLoopbackPeer(loopback(40002), loopback(47517), table.string()), std::nullopt);
    EXPECT_EQ(ownerOfLoopbackPeer(loopback(40000), loopback(47517), "/nonexistent/tcp"), std::nullopt);
    std::filesystem::remove(table);
}

TEST(ShareRequestTest, TheQueryIsFormDecodedAndTheFirstKeyWins) {
    EXPECT_EQ(queryValue("type=image", "type"), "image");
    // %69 decodes to "i", so the first value reads "image" and the later "path" is ignored.
    EXPECT_EQ(queryValue("a=1&type=%69mage&type=path", "type"), "image");
    // A key without "=" is present with an empty value, which differs from the nullopt of a
    // missing key.
    EXPECT_EQ(queryValue("type", "type"), "");
    EXPECT_EQ(queryValue("types=image", "type"), std::nullopt);
    EXPECT_EQ(queryValue("", "type"), std::nullopt);
}

}  // namespace
}  // namespace tessaly::share
