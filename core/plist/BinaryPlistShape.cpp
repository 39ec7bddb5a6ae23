#include "core/plist/BinaryPlistShape.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace tessaly::detail {
namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

enum Marker : std::uint8_t {
    kInteger = 0x1,
    kData = 0x4,
    kAsciiString = 0x5,
    kUtf16String = 0x6,
    kArray = 0xA,
    kSet = 0xC,
    kDictionary = 0xD,
};

std::uint64_t readBigEndian(const Bytes& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

struct Node {
    bool container = false;
    std::vector<std::uint64_t> children;
    std::uint64_t bytes = 0;  // what a decoded copy of a string or data value occupies
};

// The trailer and offset table of a binary property list, checked against the file's size.
class ObjectTable {
public:
    static std::optional<ObjectTable> open(const Bytes& bytes) {
        if (bytes.size() < kMagic.size() + 2 + kTrailerSize) return std::nullopt;
        if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return std::nullopt;
        ObjectTable table(bytes);
        const std::size_t trailer = bytes.size() - kTrailerSize;
        table.offsetSize_ = bytes[trailer + 6];
        table.refSize_ = bytes[trailer + 7];
        table.count_ = readBigEndian(bytes, trailer + 8, 8);
        table.top_ = readBigEndian(bytes, trailer + 16, 8);
        const std::uint64_t tableOffset = readBigEndian(bytes, trailer + 24, 8);
        if (table.offsetSize_ < 1 || table.offsetSize_ > 8 || table.refSize_ < 1 || table.refSize_ > 8)
            return std::nullopt;
        if (table.count_ == 0 || table.top_ >= table.count_) return std::nullopt;
        if (tableOffset < kMagic.size() || tableOffset > trailer) return std::nullopt;
        if (table.count_ > (trailer - tableOffset) / table.offsetSize_) return std::nullopt;
        table.objectsEnd_ = static_cast<std::size_t>(tableOffset);
        return table;
    }

    std::uint64_t count() const { return count_; }
    std::uint64_t top() const { return top_; }

    // The object at `index` with the references it holds; nullopt when it lies
    // outside the object area, references a missing object or is of a refused kind.
    std::optional<Node> node(std::uint64_t index) const {
        const std::uint64_t offset = readBigEndian(bytes_, objectsEnd_ + index * offsetSize_, offsetSize_);
        if (offset < kMagic.size() || offset >= objectsEnd_) return std::nullopt;
        std::size_t pos = static_cast<std::size_t>(offset);
        const std::uint8_t type = bytes_[pos] >> 4;
        const std::uint8_t low = bytes_[pos] & 0x0F;
        ++pos;
        if (type == kInteger && low > 3) return std::nullopt;  // wider than 64 bits
        if (type == kSet) return std::nullopt;
        if (type == kData || type == kAsciiString || type == kUtf16String) return text(type, low, pos);
        if (type != kArray && type != kDictionary) return Node{};

        std::uint64_t count = 0;
        if (!readCount(low, pos, count)) return std::nullopt;
        const std::uint64_t refsPerEntry = type == kDictionary ? 2 : 1;
        if (count > (objectsEnd_ - pos) / refSize_ / refsPerEntry) return std::nullopt;
        Node node{true, {}};
        node.children.reserve(static_cast<std::size_t>(count * refsPerEntry));
        for (std::uint64_t i = 0; i < count * refsPerEntry; ++i, pos += refSize_) {
            const std::uint64_t ref = readBigEndian(bytes_, pos, refSize_);
            if (ref >= count_) return std::nullopt;
            node.children.push_back(ref);
        }
        return node;
    }

private:
    explicit ObjectTable(const Bytes& bytes) : bytes_(bytes) {}

    // The count in a marker's low nibble, or in the integer that follows it when the nibble is 0xF.
    bool readCount(std::uint8_t low, std::size_t& pos, std::uint64_t& count) const {
        count = low;
        if (low != 0x0F) return true;
        if (pos >= objectsEnd_) return false;
        const std::uint8_t sizeMarker = bytes_[pos];
        if ((sizeMarker >> 4) != kInteger || (sizeMarker & 0x0F) > 3) return false;
        const std::size_t width = std::size_t{1} << (sizeMarker & 0x0F);
        if (pos + 1 + width > objectsEnd_) return false;
        count = readBigEndian(bytes_, pos + 1, width);
        pos += 1 + width;
        return true;
    }

    // Data or a string: its payload must lie in the object area, and a string may not hold
    // U+0000 (the parser asserts on it in dictionary keys, and no stored text holds it).
    std::optional<Node> text(std::uint8_t type, std::uint8_t low, std::size_t pos) const {
        std::uint64_t count = 0;
        if (!readCount(low, pos, count)) return std::nullopt;
        const std::uint64_t unit = type == kUtf16String ? 2 : 1;
        if (count > (objectsEnd_ - pos) / unit) return std::nullopt;
        const std::size_t end = pos + static_cast<std::size_t>(count * unit);
        if (type == kAsciiString && std::find(bytes_.begin() + pos, bytes_.begin() + end, 0) != bytes_.begin() + end) {
            return std::nullopt;
        }
        if (type == kUtf16String) {
            for (std::size_t at = pos; at < end; at += 2) {
                if (bytes_[at] == 0 && bytes_[at + 1] == 0) return std::nullopt;
            }
        }
        // UTF-16 becomes UTF-8 of at most three bytes per unit.
        return Node{false, {}, type == kUtf16String ? count * 3 : count};
    }

    const Bytes& bytes_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t top_ = 0;
    std::size_t objectsEnd_ = 0;  // where the offset table starts
};

}  // namespace

bool binaryPlistShapeIsSafe(const Bytes& bytes, int maxDepth, std::uint64_t maxObjects, std::uint64_t maxBytes) {
    const std::optional<ObjectTable> table = ObjectTable::open(bytes);
    if (!table) return false;

    enum State : std::uint8_t { kUnvisited, kOpen, kDone };
    const auto count = static_cast<std::size_t>(table->count());
    std::vector<State> state(count, kUnvisited);
    std::vector<int> height(count, 0);                   // containers on the deepest path below and including it
    std::vector<std::uint64_t> expanded(count, 0);       // values once shared references are copied
    std::vector<std::uint64_t> expandedBytes(count, 0);  // string and data bytes, likewise

    struct Frame {
        std::uint64_t index;
        std::vector<std::uint64_t> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;

    // A scalar is finished at once; a container is opened for its children.
    auto visit = [&](std::uint64_t index) {
        std::optional<Node> node = table->node(index);
        if (!node) return false;
        if (!node->container) {
            if (node->bytes > maxBytes) return false;
            state[index] = kDone;
            expanded[index] = 1;
            expandedBytes[index] = node->bytes;
            return true;
        }
        if (stack.size() >= static_cast<std::size_t>(maxDepth)) return false;
        state[index] = kOpen;
        stack.push_back(Frame{index, std::move(node->children)});
        return true;
    };

    if (!visit(table->top())) return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.children.size()) {
            const std::uint64_t child = frame.children[frame.next++];
            if (state[child] == kOpen) return false;  // a cycle
            if (state[child] == kUnvisited && !visit(child)) return false;
            continue;
        }
        int deepest = 0;
        std::uint64_t total = 1;
        std::uint64_t totalBytes = 0;
        for (std::uint64_t child : frame.children) {
            deepest = std::max(deepest, height[child]);
            total = std::min(total + expanded[child], maxObjects + 1);
            totalBytes = std::min(totalBytes + expandedBytes[child], maxBytes + 1);
        }
        if (deepest + 1 > maxDepth || total > maxObjects || totalBytes > maxBytes) return false;
        height[frame.index] = deepest + 1;
        expanded[frame.index] = total;
        expandedBytes[frame.index] = totalBytes;
        state[frame.index] = kDone;
        stack.pop_back();
    }
    return true;
}

}  // namespace tessaly::detail
