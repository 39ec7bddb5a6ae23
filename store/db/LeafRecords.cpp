/*
 * Decodes SQLite's page format straight from bytes, with no SQLite call. tableLeafRows walks a
 * leaf page's cell pointers; for each cell payloadOf gathers the bytes, fetching overflow pages
 * through the caller's PageSource, and decodeRecord splits them into values. A cell that fails at
 * either step is counted and the walk goes on. The two free list functions collect page numbers
 * instead, one by following the chain from page 1, the other by testing every page for a trunk's
 * layout. Nothing is kept between calls.
 */
#include "store/db/LeafRecords.h"

#include <cstring>

namespace tessaly::leaf_records {
namespace {

constexpr std::uint8_t kTableLeaf = 0x0d;
constexpr std::size_t kFirstPageHeader = 100;

std::uint32_t read4(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}
std::uint16_t read2(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }

// A varint at `offset`, within `end`; advances `offset`. nullopt when it runs past the end.
std::optional<std::uint64_t> readVarint(const std::uint8_t* data, std::size_t end, std::size_t& offset) {
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        if (offset >= end) return std::nullopt;
        const std::uint8_t byte = data[offset++];
        // Eight bytes give 7 bits each and the ninth gives all 8, which makes 64, so the ninth has
        // no continuation bit to test. A short case: 0x81 0x00 is (1 << 7) | 0 = 128.
        if (i == 8) return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80)) return value;
    }
    return value;
}

// Page 1 starts with the 100-byte database header and its b-tree header follows. Cell pointers
// still count from the start of the page, there too.
std::size_t headerOffset(std::uint32_t number) { return number == 1 ? kFirstPageHeader : 0; }

// The whole payload of one cell: its local part, then its overflow chain.
std::optional<Bytes> payloadOf(const Bytes& page, std::size_t offset, std::uint64_t size, std::size_t usableSize,
                               std::uint32_t pageCount, const PageSource& pages) {
    // SQLite's rule for how much of a payload stays in a table leaf cell. With 4096 usable bytes,
    // maxLocal is 4061 and minLocal 489. A payload of 5000 keeps 489 + 4511 % 4092 = 908 bytes,
    // leaving 4092, exactly one overflow page. A payload of 4062 would give 4062, over the
    // maximum, so it keeps 489.
    const std::uint64_t maxLocal = usableSize - 35;
    std::uint64_t local = size;
    if (size > maxLocal) {
        const std::uint64_t minLocal = (usableSize - 12) * 32 / 255 - 23;
        local = minLocal + (size - minLocal) % (usableSize - 4);
        if (local > maxLocal) local = minLocal;
    }
    const bool overflows = local < size;
    // A cell that overflows has the number of its first overflow page in the 4 bytes after the
    // local part, and these must lie on the page as well.
    if (offset + local + (overflows ? 4 : 0) > usableSize) return std::nullopt;
    Bytes payload(page.begin() + static_cast<std::ptrdiff_t>(offset),
                  page.begin() + static_cast<std::ptrdiff_t>(offset + local));
    if (!overflows) return payload;
    std::uint32_t next = read4(page.data() + offset + local);
    std::set<std::uint32_t> seen;
    while (payload.size() < size) {
        // Page 1 is never an overflow page, and 0 marks the end of a chain, so either one here
        // means the chain stops before the payload is complete. The set ends a chain that loops
        // back on itself.
        if (next < 2 || next > pageCount || !seen.insert(next).second) return std::nullopt;
        const auto overflow = pages(next);
        if (!overflow) return std::nullopt;
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - payload.size(), usableSize - 4));
        // An overflow page opens with the 4-byte number of the next one, which leaves usableSize -
        // 4 bytes for content.
        payload.insert(payload.end(), overflow->begin() + 4, overflow->begin() + 4 + static_cast<std::ptrdiff_t>(take));
        next = read4(overflow->data());
    }
    return payload;
}

std::optional<std::vector<SqlValue>> decodeRecord(const Bytes& payload) {
    const std::uint8_t* data = payload.data();
    std::size_t offset = 0;
    const auto headerSize = readVarint(data, payload.size(), offset);
    // The header size counts its own varint, so a value below the offset just reached cannot be
    // right.
    if (!headerSize || *headerSize > payload.size() || *headerSize < offset) return std::nullopt;
    std::vector<std::uint64_t> types;
    while (offset < *headerSize) {
        const auto type = readVarint(data, *headerSize, offset);
        if (!type) return std::nullopt;
        types.push_back(*type);
    }
    std::vector<SqlValue> values;
    std::size_t body = *headerSize;
    static constexpr std::size_t kIntSizes[] = {0, 1, 2, 3, 4, 6, 8};
    for (const std::uint64_t type : types) {
        if (type == 0) {
            values.emplace_back(nullptr);
        } else if (type <= 6) {
            const std::size_t size = kIntSizes[type];
            if (body + size > payload.size()) return std::nullopt;
            // Starting from all ones keeps a short negative number negative: the single byte 0xFE
            // shifts in to give -2.
            std::uint64_t raw = (data[body] & 0x80) ? ~std::uint64_t{0} : 0;  // sign-extended
            for (std::size_t i = 0; i < size; ++i) raw = (raw << 8) | data[body + i];
            values.emplace_back(static_cast<std::int64_t>(raw));
            body += size;
        } else if (type == 7) {
            if (body + 8 > payload.size()) return std::nullopt;
            std::uint64_t raw = 0;
            for (std::size_t i = 0; i < 8; ++i) raw = (raw << 8) | data[body + i];
            double value = 0;
            // The big-endian bytes were assembled into an integer first, so copying its bits gives
            // the right double whatever the host's byte order.
            std::memcpy(&value, &raw, sizeof value);
            values.emplace_back(value);
            body += 8;
        } else if (type == 8 || type == 9) {
            // The values 0 and 1 are held by the type alone and take no bytes from the body.
            values.emplace_back(static_cast<std::int64_t>(type - 8));
        } else if (type >= 12) {
            // Even types are blobs and odd ones text, with the length in the type: 19 is text of
            // (19 - 12) / 2 = 3 bytes, 12 an empty blob.
            const std::uint64_t size = (type - 12) / 2;
            // body never passes the payload's end, so the subtraction cannot wrap, whereas adding
            // a huge size to body could.
            if (size > payload.size() - body) return std::nullopt;
            const auto* from = data + body;
            if (type % 2) {
                values.emplace_back(std::string(reinterpret_cast<const char*>(from), static_cast<std::size_t>(size)));
            } else {
                values.emplace_back(Bytes(from, from + size));
            }
            body += static_cast<std::size_t>(size);
        } else {
            return std::nullopt;  // 10 and 11 are reserved
        }
    }
    return values;
}

}  // namespace

bool isTableLeaf(const Bytes& page, std::uint32_t number) {
    const std::size_t header = headerOffset(number);
    return page.size() > header + 8 && page[header] == kTableLeaf;
}

PageRows tableLeafRows(const Bytes& page, std::uint32_t number, std::size_t usableSize, const PageSource& pages) {
    PageRows result;
    if (!isTableLeaf(page, number) || usableSize > page.size()) return result;
    const std::size_t header = headerOffset(number);
    const std::size_t cells = read2(page.data() + header + 3);
    const std::size_t pointers = header + 8;
    if (pointers + cells * 2 > usableSize) return result;
    // The largest value lets every page number through payloadOf's upper bound, so it is left to
    // pages to answer nullopt for one it cannot read.
    const auto pageCount = static_cast<std::uint32_t>(-1);
    for (std::size_t cell = 0; cell < cells; ++cell) {
        std::size_t offset = read2(page.data() + pointers + cell * 2);
        // Cell content lies behind the pointer array; an offset into the headers or the array is a
        // damaged pointer and costs this cell only.
        if (offset < pointers + cells * 2 || offset >= usableSize) {
            ++result.unreadable;
            continue;
        }
        // The payload size comes before the row id. Both reads advance offset, which then stands
        // at the payload's first byte.
        const auto size = readVarint(page.data(), usableSize, offset);
        const auto rowId = readVarint(page.data(), usableSize, offset);
        std::optional<Bytes> payload;
        if (size && rowId) payload = payloadOf(page, offset, *size, usableSize, pageCount, pages);
        std::optional<std::vector<SqlValue>> values;
        if (payload) values = decodeRecord(*payload);
        if (!values) {
            ++result.unreadable;
            continue;
        }
        result.rows.push_back(Row{static_cast<std::int64_t>(*rowId), std::move(*values)});
    }
    return result;
}

namespace {

// The trunk's leaves, or nullopt when the page does not have a trunk's layout.
std::optional<std::vector<std::uint32_t>> trunkLeaves(const Bytes& page, std::uint32_t pageCount,
                                                      std::size_t usableSize) {
    if (page.size() < usableSize || usableSize < 8) return std::nullopt;
    const std::uint32_t next = read4(page.data());
    const std::uint32_t count = read4(page.data() + 4);
    // Two 4-byte fields, next trunk and leaf count, precede the leaf numbers, so 4096 usable bytes
    // hold at most 1024 - 2 = 1022. A next of 0 is accepted, as the last trunk has it.
    if (next > pageCount || count > usableSize / 4 - 2) return std::nullopt;
    std::vector<std::uint32_t> leaves;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t leaf = read4(page.data() + 8 + i * 4);
        if (leaf < 2 || leaf > pageCount) return std::nullopt;
        leaves.push_back(leaf);
    }
    return leaves;
}

}  // namespace

std::set<std::uint32_t> freelistPages(const Bytes& firstPage, std::uint32_t pageCount, std::size_t usableSize,
                                      const PageSource& pages) {
    std::set<std::uint32_t> free;
    if (firstPage.size() < kFirstPageHeader) return free;
    std::uint32_t trunk = read4(firstPage.data() + 32);
    // A trunk of 0 ends the list. The insert is also the guard against cycles, as a page already
    // in the set stops the walk. A trunk that cannot be read stays in the set, but what lies
    // beyond it is not found.
    while (trunk >= 2 && trunk <= pageCount && free.insert(trunk).second) {
        const auto page = pages(trunk);
        if (!page) break;
        const auto leaves = trunkLeaves(*page, pageCount, usableSize);
        if (!leaves) break;
        free.insert(leaves->begin(), leaves->end());
        trunk = read4(page->data());
    }
    return free;
}

std::set<std::uint32_t> freelistPagesByLayout(std::uint32_t pageCount, std::size_t usableSize,
                                              const PageSource& pages) {
    std::set<std::uint32_t> free;
    for (std::uint32_t number = 2; number <= pageCount; ++number) {
        const auto page = pages(number);
        // A trunk's first byte is the high byte of the next trunk's number: never a b-tree flag.
        if (!page || (*page)[0] != 0) continue;
        // Each page is judged by itself and no next link is followed, so an unreadable trunk loses
        // only its own leaves.
        if (const auto leaves = trunkLeaves(*page, pageCount, usableSize)) {
            free.insert(number);
            free.insert(leaves->begin(), leaves->end());
        }
    }
    return free;
}

}  // namespace tessaly::leaf_records
