#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tessaly::share {

// The body of one request as it arrives: of a declared length, or chunked. Data are handed on as
// they are decoded and never kept here, so a body costs only its reader's buffer whatever its size.
class HttpBody {
public:
    enum class Status { NeedMore, Done, Malformed, TooLarge };
    using Sink = std::function<void(std::string_view data)>;

    static HttpBody ofLength(std::uint64_t length, std::uint64_t maxBytes);
    static HttpBody chunked(std::uint64_t maxBytes);

    // Consumes what belongs to the body from the front of `input` and hands its data to the sink.
    // A chunked body larger than maxBytes is TooLarge as soon as a chunk size shows it.
    Status feed(std::string_view& input, const Sink& sink);
    std::uint64_t received() const { return received_; }

private:
    enum class State { Data, ChunkSize, ChunkDataEnd, Trailers, Done };
    static constexpr std::size_t kMaxLine = 1024;
    static constexpr std::size_t kMaxTrailerBytes = 8 * 1024;

    HttpBody(bool chunked, std::uint64_t left, std::uint64_t maxBytes);
    Status takeLine(std::string_view& input, std::string& line, bool& complete);
    Status chunkSize();

    bool chunked_;
    State state_;
    std::uint64_t left_;  // of the current chunk, or of the whole body
    std::uint64_t maxBytes_;
    std::uint64_t received_ = 0;
    std::size_t trailerBytes_ = 0;
    std::string line_;
};

}  // namespace tessaly::share
