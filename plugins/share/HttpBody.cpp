#include "plugins/share/HttpBody.h"

#include <algorithm>

namespace tessaly::share {

HttpBody::HttpBody(bool chunked, std::uint64_t left, std::uint64_t maxBytes)
    : chunked_(chunked), state_(chunked ? State::ChunkSize : State::Data), left_(left), maxBytes_(maxBytes) {
    if (!chunked && left == 0) state_ = State::Done;
}

HttpBody HttpBody::ofLength(std::uint64_t length, std::uint64_t maxBytes) { return HttpBody(false, length, maxBytes); }

HttpBody HttpBody::chunked(std::uint64_t maxBytes) { return HttpBody(true, 0, maxBytes); }

HttpBody::Status HttpBody::takeLine(std::string_view& input, std::string& line, bool& complete) {
    const auto end = input.find('\n');
    const std::string_view part = input.substr(0, end);
    if (line.size() + part.size() > kMaxLine) return Status::Malformed;
    line.append(part);
    complete = end != std::string_view::npos;
    input.remove_prefix(complete ? end + 1 : input.size());
    if (complete) {
        if (line.empty() || line.back() != '\r') return Status::Malformed;
        line.pop_back();
    }
    return Status::NeedMore;
}

HttpBody::Status HttpBody::chunkSize() {
    const std::string_view size = std::string_view(line_).substr(0, line_.find(';'));
    if (size.empty()) return Status::Malformed;
    std::uint64_t value = 0;
    for (const char c : size) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return Status::Malformed;
        if (value > (maxBytes_ >> 4) + 1) return Status::TooLarge;  // before it can overflow
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    if (value > maxBytes_ - received_) return Status::TooLarge;
    left_ = value;
    state_ = value == 0 ? State::Trailers : State::Data;
    return Status::NeedMore;
}

HttpBody::Status HttpBody::feed(std::string_view& input, const Sink& sink) {
    while (state_ != State::Done) {
        if (state_ == State::Data) {
            if (!chunked_ && left_ > maxBytes_ - received_) return Status::TooLarge;
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, input.size()));
            if (take == 0) return Status::NeedMore;
            sink(input.substr(0, take));
            input.remove_prefix(take);
            left_ -= take;
            received_ += take;
            if (left_ == 0) state_ = chunked_ ? State::ChunkDataEnd : State::Done;
            continue;
        }
        if (input.empty()) return Status::NeedMore;
        bool complete = false;
        if (takeLine(input, line_, complete) != Status::NeedMore) return Status::Malformed;
        if (!complete) continue;
        const std::string line = std::move(line_);
        line_.clear();
        if (state_ == State::ChunkSize) {
            line_ = line;
            const Status status = chunkSize();
            line_.clear();
            if (status != Status::NeedMore) return status;
        } else if (state_ == State::ChunkDataEnd) {
            if (!line.empty()) return Status::Malformed;
            state_ = State::ChunkSize;
        } else {  // trailers, up to the empty line; they are not used
            trailerBytes_ += line.size() + 2;
            if (trailerBytes_ > kMaxTrailerBytes) return Status::Malformed;
            if (line.empty()) state_ = State::Done;
        }
    }
    return Status::Done;
}

}  // namespace tessaly::share
