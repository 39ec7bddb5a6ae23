#include "FakeHostile.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace fake {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string nestedObjects(std::int64_t depth) {
    std::string text;
    text.reserve(static_cast<std::size_t>(depth) * 6 + 1);
    for (std::int64_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text.append(static_cast<std::size_t>(depth), '}');
    return text;
}

// Byte `offset` of a JSON string of `size` bytes: {"a":"xxx...x"}
char hugeByte(std::size_t offset, std::size_t size) {
    static const std::string head = "{\"a\":\"";
    if (offset < head.size()) return head[offset];
    if (offset + 2 == size) return '"';
    if (offset + 1 == size) return '}';
    return 'x';
}

bool writeHuge(std::size_t offset, std::size_t total, httplib::DataSink& sink) {
    std::string chunk(std::min(kChunk, total - offset), 'x');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = hugeByte(offset + i, total);
    return sink.write(chunk.data(), chunk.size());
}

}  // namespace

bool serveHostileAnswer(const Fault& fault, httplib::Response& response) {
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(fault.size, 0));
    response.status = 200;
    if (fault.kind == "deep_json") {
        response.set_content(nestedObjects(fault.size), "application/json");
        return true;
    }
    if (fault.kind == "huge") {
        response.set_content_provider(
            size, "application/json",
            [size](std::size_t offset, std::size_t, httplib::DataSink& sink) { return writeHuge(offset, size, sink); });
        return true;
    }
    if (fault.kind == "huge_chunked") {
        auto sent = std::make_shared<std::size_t>(0);
        response.set_chunked_content_provider("application/json", [size, sent](std::size_t, httplib::DataSink& sink) {
            if (*sent >= size) {
                sink.done();
                return true;
            }
            const std::size_t before = *sent;
            *sent += std::min(kChunk, size - before);
            return writeHuge(before, size, sink);
        });
        return true;
    }
    if (fault.kind == "trickle") {
        const std::string tail = "{\"code\":0}";
        const std::string body = std::string(size > tail.size() ? size - tail.size() : 0, ' ') + tail;
        const auto pause = std::chrono::milliseconds(fault.intervalMs);
        auto sent = std::make_shared<std::size_t>(0);
        response.set_chunked_content_provider("application/json",
                                              [body, pause, sent](std::size_t, httplib::DataSink& sink) {
                                                  if (*sent >= body.size()) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  if (*sent > 0) std::this_thread::sleep_for(pause);
                                                  return sink.write(body.data() + (*sent)++, 1);
                                              });
        return true;
    }
    return false;
}

void readHostileShape(const json& body, Fault& fault) {
    fault.size = body.value("size", std::int64_t{0});
    fault.intervalMs = body.value("interval_ms", 0);
}

}  // namespace fake
