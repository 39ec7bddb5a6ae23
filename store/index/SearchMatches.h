#pragma once

#include "store/db/Database.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// The History rows that a typed query finds, one per clip, in the order the search pages show
// them: newest timestamp first, equal timestamps by hash. Of a clip held in both categories the
// row added first (the smaller rowid) among those whose file is here stands for it, with its own
// timestamp.
//
// The panel asks for the count and then for pages of the same query at every key; one match of
// the full-text index serves them all for as long as nothing in the database has changed.
// Used inside a block on the clip database queue only.
class SearchMatches {
public:
    // The FTS5 expression simple_query gives for the typed text; empty for blanks only, which
    // FTS5 refuses, so that no statement has to run for it.
    static std::string expressionFor(std::string_view typed);

    // The matching rows' rowids in page order; empty when the statement fails.
    const std::vector<std::int64_t>& rows(Database& db, const std::string& expression, bool favourite);

private:
    struct Key {
        const void* connection = nullptr;
        std::int64_t changes = -1;
        std::int64_t dataVersion = -1;
        std::int64_t schemaVersion = -1;
        std::string expression;
        bool favourite = false;
        bool operator==(const Key&) const = default;
    };
    static Key keyOf(Database& db, const std::string& expression, bool favourite);

    bool valid_ = false;
    Key key_;
    std::vector<std::int64_t> rows_;
};

}  // namespace tessaly
