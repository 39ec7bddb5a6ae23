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
// The panel asks for the count and then for pages of the same query at every key; the database
// does not change while the user types. So the full-text index only gives the matching rowids,
// and a table of every indexed clip's rows turns them into rows without a lookup per match; the
// answer of the last query serves its pages. The table is read once (prepare, or a search that
// finds many) and then follows this connection's writes: temporary triggers note the hashes that
// History and search rows change, and the next search reads those clips again. Another
// connection's commit or a schema change has it read whole again.
// Used inside a block on the clip database queue only.
class SearchMatches {
public:
    // The FTS5 expression simple_query gives for the typed text; empty for blanks only, which
    // FTS5 refuses, so that no statement has to run for it.
    static std::string expressionFor(std::string_view typed);

    // Reads the table of clips now, unless it is up to date.
    void prepare(Database& db);

    // The matching rows' rowids in page order; empty when the statement fails.
    const std::vector<std::int64_t>& rows(Database& db, const std::string& expression, bool favourite);

private:
    // What says that nothing has changed since: this connection's changes, other connections'
    // commits, the schema.
    struct Version {
        const void* connection = nullptr;
        std::int64_t changes = -1;
        std::int64_t dataVersion = -1;
        std::int64_t schemaVersion = -1;
        bool operator==(const Version&) const = default;
    };
    static Version versionOf(Database& db);

    // One indexed clip with a History row whose file is here.
    struct Clip {
        std::int64_t searchId = 0;
        std::uint32_t hashAt = 0;  // in hashes_
        std::uint32_t hashSize = 0;
        bool hasAny = false;
        bool hasFavourite = false;
        std::int64_t anyRow = 0;
        double anyTime = 0;
        std::int64_t favouriteRow = 0;
        double favouriteTime = 0;
    };
    bool loadClips(Database& db);
    // Brings the table up to the noted changes; false when it must be read whole.
    bool followChanges(Database& db);
    bool clipOf(Database& db, const std::string& hash, std::int64_t searchId, Clip& clip);
    // The table is loaded and only this connection wrote since (what the triggers saw).
    bool canFollow(const Version& version) const;
    // The version the table is at once it is up to date with the database.
    bool bringClipsUpToDate(Database& db, Version& version);
    std::string_view hashOf(const Clip& clip) const {
        return std::string_view(hashes_).substr(clip.hashAt, clip.hashSize);
    }
    static bool matchedIds(Database& db, const std::string& expression, std::vector<std::int64_t>& ids);
    bool answerFromClips(const std::vector<std::int64_t>& ids, bool favourite);
    bool answerFromStatement(Database& db, const std::string& expression, bool favourite);
    const std::vector<std::int64_t>& finish(bool found, const Version& version, const std::string& expression,
                                            bool favourite);

    Version clipsVersion_;
    bool clipsLoaded_ = false;
    bool clipsUsable_ = false;  // false: a timestamp that is not a number; the statements answer
    std::vector<Clip> clips_;   // by searchId
    std::string hashes_;
    bool changeSeen_ = false;  // a search found the table of clips out of date at changeVersion_
    Version changeVersion_;

    Version answerVersion_;
    bool answered_ = false;
    std::string expression_;
    bool favourite_ = false;
    std::vector<std::int64_t> rows_;
};

}  // namespace tessaly
