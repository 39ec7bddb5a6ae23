#include "plugins/share/SharedPath.h"

#include "core/Utf8.h"

namespace tessaly::share {
namespace {

// The bytes a character that starts with this byte takes; 1 for a byte that cannot start one
// (the validator then refuses it).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    return 1;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

void SharedPath::append(std::string_view data) {
    if (!valid_ || data.empty()) return;
    std::string chunk = pending_;
    chunk.append(data);
    pending_.clear();
    // Leave a character cut at the end of this data for the next.
    std::size_t cut = chunk.size();
    for (std::size_t back = 1; back <= 3 && back <= chunk.size(); ++back) {
        const auto byte = static_cast<unsigned char>(chunk[chunk.size() - back]);
        if (isContinuation(byte)) continue;
        if (sequenceLength(byte) > back) cut = chunk.size() - back;
        break;
    }
    const std::string_view complete = std::string_view(chunk).substr(0, cut);
    if (!isValidUtf8(complete) || complete.find('\0') != std::string_view::npos) {
        valid_ = false;
        kept_.clear();
        return;
    }
    pending_ = chunk.substr(cut);
    if (kept_.size() + complete.size() > kMaxPathBytes) {
        tooLong_ = true;
        kept_.clear();
    } else if (!tooLong_) {
        kept_.append(complete);
    }
}

bool SharedPath::isValid() const { return valid_ && pending_.empty(); }

std::optional<std::string> SharedPath::path() const {
    if (!isValid() || tooLong_) return std::nullopt;
    return kept_;
}

}  // namespace tessaly::share
