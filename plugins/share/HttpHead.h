#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::share {

// The request line and header fields of one HTTP/1.x request.
struct HttpHead {
    std::string method;
    std::string target;                                       // as sent: path and query
    std::string version;                                      // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> fields;  // names in lower case, values trimmed

    std::size_t count(std::string_view name) const;
    // The first field of that name.
    std::optional<std::string> value(std::string_view name) const;
    std::string path() const;   // the target up to "?"
    std::string query() const;  // after "?"; empty when there is none
};

struct HeadLimits {
    std::size_t maxBytes = 16 * 1024;  // request line, fields and the empty line
    std::size_t maxFields = 64;
};

enum class HeadStatus { Incomplete, Complete, Malformed, TooLarge };

struct HeadParse {
    HeadStatus status = HeadStatus::Incomplete;
    HttpHead head;           // when Complete
    std::size_t length = 0;  // when Complete: the bytes of the head, the empty line included
};

// Parses the head at the start of the bytes received so far. Lines end in CRLF; a head longer
// than the limits is TooLarge as soon as that shows, whether or not it is complete.
HeadParse parseHttpHead(std::string_view received, const HeadLimits& limits = {});

// Collects a request's head as it arrives and looks at each byte once, so a client that sends
// its head a byte at a time costs no more than one that sends it whole.
class HeadReader {
public:
    explicit HeadReader(HeadLimits limits = {}) : limits_(limits) {}
    // Incomplete until the empty line has arrived; TooLarge as soon as the limits are passed.
    HeadParse append(std::string_view data);
    // After Complete: what arrived after the head (the start of the body).
    std::string rest() const { return complete_ ? bytes_.substr(length_) : std::string(); }

private:
    HeadLimits limits_;
    std::string bytes_;
    std::size_t scanned_ = 0;    // where to look for the next line end
    std::size_t lineStart_ = 0;  // where the line being received starts
    std::size_t lines_ = 0;
    std::size_t length_ = 0;
    bool complete_ = false;
};

// The value of the first "key" of a query, form-decoded ("+" is a space, %XX a byte).
std::optional<std::string> queryValue(std::string_view query, std::string_view key);

}  // namespace tessaly::share
