#pragma once

#include "core/Bytes.h"
#include "store/db/Database.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

// The rows that the table leaf pages of a database file hold, read page by page from decrypted
// pages without the b-tree above them: what a damaged interior page no longer leads to is still
// found. Every offset is checked against the page; a page that does not parse gives no rows.
namespace tessaly::leaf_records {

// Page number -> the decrypted page, or nullopt when it cannot be read.
using PageSource = std::function<std::optional<Bytes>(std::uint32_t)>;

struct Row {
    std::int64_t rowId = 0;
    std::vector<SqlValue> values;  // text as std::string, blobs as Bytes
};

struct PageRows {
    std::vector<Row> rows;
    std::size_t unreadable = 0;  // cells whose payload (or its overflow chain) could not be read
};

// Whether the page is a leaf page of a table (with a rowid).
bool isTableLeaf(const Bytes& page, std::uint32_t number);

// The rows of a table leaf page; `usableSize` is the page size less the reserve at its end.
PageRows tableLeafRows(const Bytes& page, std::uint32_t number, std::size_t usableSize, const PageSource& pages);

// The pages on the free list that page 1 heads (trunks and leaves): their rows were deleted.
std::set<std::uint32_t> freelistPages(const Bytes& firstPage, std::uint32_t pageCount, std::size_t usableSize,
                                      const PageSource& pages);

// Without page 1: the pages that the free list's trunk pages, recognised by their layout among
// the readable pages, name (and those trunks).
std::set<std::uint32_t> freelistPagesByLayout(std::uint32_t pageCount, std::size_t usableSize, const PageSource& pages);

}  // namespace tessaly::leaf_records
