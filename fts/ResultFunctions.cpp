/*
 * Marks the query's hits in a column's text, lists their token positions, or cuts out the
 * best-scoring window of tokens. InstIter supplies merged hits in token positions, while the
 * column text is tokenized again to learn the byte offsets of those tokens. highlightTokenCallback
 * brings the two together, using a HighlightContext as the state shared by all tokens of one run.
 * The snippet function first scores candidate windows and then renders the winner through the same
 * callback. Return codes travel in rc, and once it holds an error the append helpers do nothing.
 */
#include "fts/ResultFunctions.h"

#include <algorithm>
#include <cstring>

namespace tessaly::simple_tokenizer {

namespace {

// Walks the query's hits in one column, merging hits that overlap or touch.
struct InstIter {
    const Fts5ExtensionApi* api = nullptr;
    Fts5Context* fts = nullptr;
    int column = 0;
    // Index of the next raw hit to read, not of a merged one.
    int next = 0;
    // Raw hits of the row in all its columns.
    int count = 0;
    int first = -1;  // current merged hit, inclusive token positions; -1 when none
    int last = -1;
};

// Moves to the next merged hit; first stays -1 when none is left. Merging relies on hits arriving
// by rising offset. With hits at 3..4, 5 and 7, the first call gives 3..5 and the second gives 7.
int instIterNext(InstIter& it) {
    int rc = SQLITE_OK;
    it.first = -1;
    it.last = -1;
    while (rc == SQLITE_OK && it.next < it.count) {
        int phrase = 0, column = 0, offset = 0;
        rc = it.api->xInst(it.fts, it.next, &phrase, &column, &offset);
        if (rc != SQLITE_OK) break;
        if (column == it.column) {
            const int end = offset + it.api->xPhraseSize(it.fts, phrase) - 1;
            if (it.first < 0) {
                it.first = offset;
                it.last = end;
            } else if (offset > it.last + 1) {
                // Leaves next on this hit, so the following call begins with it.
                break;
            } else if (end > it.last) {
                // A hit that lies inside the current one does not shorten it.
                it.last = end;
            }
        }
        // Hits in other columns are stepped over here.
        ++it.next;
    }
    return rc;
}

// Also loads the first merged hit, so callers can look at first and last at once.
int instIterInit(const Fts5ExtensionApi* api, Fts5Context* fts, int column, InstIter& it) {
    it = InstIter{};
    it.api = api;
    it.fts = fts;
    it.column = column;
    const int rc = api->xInstCount(fts, &it.count);
    return rc == SQLITE_OK ? instIterNext(it) : rc;
}

// Progress of one rendering run. The marker and text pointers are borrowed; out belongs to this
// run.
struct HighlightContext {
    InstIter iter;
    int position = 0;  // of the next token
    // Both range bounds are inclusive token positions.
    int rangeStart = 0;
    int rangeEnd = 0;  // 0 or less: no range
    const char* open = nullptr;
    const char* close = nullptr;
    const char* text = nullptr;
    int length = 0;
    int copied = 0;  // byte offset up to which the text is in the output
    // Null until the first append; finish frees it.
    char* out = nullptr;
};

// Appends n bytes of z (all of it when n < 0); a NULL z appends nothing. The first failure sticks.
void highlightAppend(int& rc, HighlightContext& ctx, const char* z, int n) {
    if (rc != SQLITE_OK || z == nullptr) return;
    if (n < 0) n = static_cast<int>(std::strlen(z));
    // %z frees the old output after copying it, so out must be replaced by the result. Appending
    // zero bytes to a null out gives an empty string, which makes the SQL result empty text and
    // not NULL.
    ctx.out = sqlite3_mprintf("%z%.*s", ctx.out, n, z);
    if (ctx.out == nullptr) rc = SQLITE_NOMEM;
}

// The format is a parameter so that both ends of a position pair share the error handling.
void appendNumber(int& rc, HighlightContext& ctx, const char* format, int value) {
    if (rc != SQLITE_OK) return;
    char* number = sqlite3_mprintf(format, value);
    if (number == nullptr) {
        rc = SQLITE_NOMEM;
        return;
    }
    highlightAppend(rc, ctx, number, -1);
    // highlightAppend has copied the digits, or skipped them after an error, so the temporary can
    // go in either case.
    sqlite3_free(number);
}

void appendRangeStart(int& rc, HighlightContext& ctx, int position) { appendNumber(rc, ctx, "%d,", position); }

void appendRangeEnd(int& rc, HighlightContext& ctx, int position) { appendNumber(rc, ctx, "%d;", position); }

// Receives the tokens in text order and copies text lazily: bytes between copied and the current
// token wait until a marker or the window's end forces them out.
int highlightTokenCallback(void* context, int flags, const char*, int, int startOffset, int endOffset) {
    // A colocated token shares the position of the token before it. Counting it would shift p
    // against the hit offsets.
    if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
    auto& ctx = *static_cast<HighlightContext*>(context);
    int rc = SQLITE_OK;
    const int p = ctx.position++;
    const bool ranged = ctx.rangeEnd > 0;

    if (ranged) {
        // The position has already advanced, so tokens outside the window still count.
        if (p < ctx.rangeStart || p > ctx.rangeEnd) return SQLITE_OK;
        // Drops the text before the window. A window starting at token 0 keeps copied at 0, so
        // characters in front of the first token are shown.
        if (ctx.rangeStart != 0 && p == ctx.rangeStart) ctx.copied = startOffset;
    }
    // Writes the text before the hit and the opening marker. The hit's own text follows at its
    // last token, which for a one-token hit is the next block in this same call.
    if (p == ctx.iter.first) {
        highlightAppend(rc, ctx, ctx.text + ctx.copied, startOffset - ctx.copied);
        highlightAppend(rc, ctx, ctx.open, -1);
        ctx.copied = startOffset;
    }
    if (p == ctx.iter.last) {
        if (ctx.rangeEnd != 0 && ctx.iter.first < ctx.rangeStart) highlightAppend(rc, ctx, ctx.open, -1);
        highlightAppend(rc, ctx, ctx.text + ctx.copied, endOffset - ctx.copied);
        highlightAppend(rc, ctx, ctx.close, -1);
        ctx.copied = endOffset;
        // Advances after the closing marker is written. Touching hits were merged, so the next one
        // cannot start on this same token.
        if (rc == SQLITE_OK) rc = instIterNext(ctx.iter);
    }
    if (ranged && p == ctx.rangeEnd) {
        highlightAppend(rc, ctx, ctx.text + ctx.copied, endOffset - ctx.copied);
        ctx.copied = endOffset;
        // The hit runs on past the window, where its last token will be ignored, so it is closed
        // here.
        if (p >= ctx.iter.first && p < ctx.iter.last) highlightAppend(rc, ctx, ctx.close, -1);
    }
    return rc;
}

// The pointer belongs to the SQL argument and is not freed here.
const char* textOrEmpty(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text != nullptr ? text : "";
}

// Hands the output to SQLite as a copy (NULL output: NULL result), or the error code.
void finish(sqlite3_context* context, int rc, char* out) {
    if (rc == SQLITE_OK)
        sqlite3_result_text(context, out, -1, SQLITE_TRANSIENT);
    else
        sqlite3_result_error_code(context, rc);
    // Needed on both paths: after success SQLite has its own copy, after an error the partial
    // output is discarded.
    sqlite3_free(out);
}

// Fetches the column's text and starts the hit iterator on it. False when that already decided
// the result: NULL for a NULL column, or the fetch's error.
bool startOnColumn(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int column,
                   HighlightContext& ctx, int& rc) {
    rc = api->xColumnText(fts, column, &ctx.text, &ctx.length);
    if (ctx.text == nullptr) {
        if (rc == SQLITE_OK)
            sqlite3_result_null(context);
        else
            sqlite3_result_error_code(context, rc);
        return false;
    }
    if (rc == SQLITE_OK) rc = instIterInit(api, fts, column, ctx.iter);
    // True does not mean success: rc may hold an error from the iterator, which the caller passes
    // on to finish.
    return true;
}

// Token positions at which sentences begin, in ascending order. The array is reused from column to
// column; simple_snippet resets position and count before each and frees the array at the end.
struct SentenceFinder {
    int position = 0;
    int* starts = nullptr;
    int count = 0;
    int capacity = 0;
    const char* text = nullptr;
};

int sentenceFinderAdd(SentenceFinder& finder, int position) {
    if (finder.count == finder.capacity) {
        const int capacity = finder.capacity ? finder.capacity * 2 : 64;
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated, and starts must still refer to it for the final free. The capacity goes 64,
        // 128, 256 and so on.
        void* grown = sqlite3_realloc(finder.starts, capacity * static_cast<int>(sizeof(int)));
        if (grown == nullptr) return SQLITE_NOMEM;
        finder.starts = static_cast<int*>(grown);
        finder.capacity = capacity;
    }
    finder.starts[finder.count++] = position;
    return SQLITE_OK;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Records position 0 and every token that follows blanks after a "." or ":".
int sentenceFinderCallback(void* context, int flags, const char*, int, int startOffset, int) {
    if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
    auto& finder = *static_cast<SentenceFinder*>(context);
    int rc = SQLITE_OK;
    if (finder.position == 0) {
        // Any column with a token thus has at least the start 0.
        rc = sentenceFinderAdd(finder, 0);
    } else {
        int i = startOffset - 1;
        char c = 0;
        for (; i >= 0; --i) {
            c = finder.text[i];
            if (!isBlank(c)) break;
        }
        // At least one blank must lie between the mark and the token: in "End. Next" the second
        // word starts a sentence, in "1.5" the 5 does not.
        if (i != startOffset - 1 && (c == '.' || c == ':')) rc = sentenceFinderAdd(finder, finder.position);
    }
    ++finder.position;
    return rc;
}

// Scores the window of `tokens` tokens from `start`; with adjusted, also the start that centres
// the window's hits.
int snippetScore(const Fts5ExtensionApi* api, Fts5Context* fts, int columnSize, unsigned char* seen, int column,
                 int start, int tokens, int& score, int* adjusted) {
    // The caller must clear seen first. A phrase scores 1000 on its first hit in the window and 1
    // on each repeat, so hits of phrases A, B, A give 2001. A hit counts when its first token is
    // inside the window.
    int count = 0;
    int rc = api->xInstCount(fts, &count);
    int first = -1;
    int last = 0;
    score = 0;
    for (int i = 0; i < count && rc == SQLITE_OK; ++i) {
        int phrase = 0, col = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &col, &offset);
        if (rc == SQLITE_OK && col == column && offset >= start && offset < start + tokens) {
            score += seen[phrase] ? 1 : 1000;
            seen[phrase] = 1;
            if (first < 0) first = offset;
            // One past the hit's last token, so last - first is the span to centre.
            last = offset + api->xPhraseSize(fts, phrase);
        }
    }
    if (adjusted != nullptr) {
        // Splits the spare tokens evenly around the hits. With 10 tokens and hits spanning 20 to
        // 24, the start is 20 - (10 - 4) / 2 = 17. The two checks below then pull the window back
        // inside the column. The score remains that of the window at start.
        int at = first - (tokens - (last - first)) / 2;
        if (at + tokens > columnSize) at = columnSize - tokens;
        if (at < 0) at = 0;
        *adjusted = at;
    }
    return rc;
}

}  // namespace

void simple_highlight(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
                      sqlite3_value** argv) {
    if (argc != 3) {
        sqlite3_result_error(context, "wrong number of arguments to function highlight()", -1);
        return;
    }
    HighlightContext ctx;
    const int column = sqlite3_value_int(argv[0]);
    // A NULL marker stays a null pointer, which highlightAppend skips.
    ctx.open = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    ctx.close = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
    int rc = SQLITE_OK;
    if (!startOnColumn(api, fts, context, column, ctx, rc)) return;
    if (rc == SQLITE_OK) rc = api->xTokenize(fts, ctx.text, ctx.length, &ctx, highlightTokenCallback);
    // Adds the text after the last hit, or the whole text when there was no hit and copied is
    // still 0.
    highlightAppend(rc, ctx, ctx.text + ctx.copied, ctx.length - ctx.copied);
    finish(context, rc, ctx.out);
}

// Needs no tokenizing, because the iterator already works in token positions. Without a hit the
// output stays null and the result is NULL.
void simple_highlight_pos(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
                          sqlite3_value** argv) {
    if (argc != 1) {
        sqlite3_result_error(context, "wrong number of arguments to function highlight_pos()", -1);
        return;
    }
    HighlightContext ctx;
    const int column = sqlite3_value_int(argv[0]);
    int rc = SQLITE_OK;
    if (!startOnColumn(api, fts, context, column, ctx, rc)) return;
    while (rc == SQLITE_OK && ctx.iter.first >= 0) {
        appendRangeStart(rc, ctx, ctx.iter.first);
        // The second number is one past the last token, so a hit on tokens 3 to 5 is written as
        // "3,6;".
        appendRangeEnd(rc, ctx, ctx.iter.last + 1);
        if (rc == SQLITE_OK) rc = instIterNext(ctx.iter);
    }
    finish(context, rc, ctx.out);
}

// Tries two windows for each hit, one centred on the hits from there on and one starting at the
// sentence around it, and renders the one with the highest score. A negative column searches all
// columns.
void simple_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
                    sqlite3_value** argv) {
    if (argc != 5) {
        sqlite3_result_error(context, "wrong number of arguments to function snippet()", -1);
        return;
    }
    HighlightContext ctx;
    const int columns = api->xColumnCount(fts);
    const int column = sqlite3_value_int(argv[0]);
    ctx.open = textOrEmpty(argv[1]);
    ctx.close = textOrEmpty(argv[2]);
    const char* ellipsis = textOrEmpty(argv[3]);
    // Clamped to each column's token count: a window larger than the column is the whole column,
    // and no window arithmetic can overflow.
    const int tokensArgument = sqlite3_value_int(argv[4]);
    const auto windowFor = [tokensArgument](int columnSize) { return std::clamp(tokensArgument, 0, columnSize); };

    // These defaults stand when no hit scores: the snippet is then the beginning of the requested
    // column, or of column 0.
    int bestColumn = column >= 0 ? column : 0;
    int bestStart = 0;
    int bestScore = 0;
    int bestColumnSize = 0;

    int rc = SQLITE_OK;
    const int phrases = api->xPhraseCount(fts);
    // SQLite's malloc returns null for a size of 0, which would look like running out of memory.
    auto* seen = static_cast<unsigned char*>(sqlite3_malloc(phrases > 0 ? phrases : 1));
    int instances = 0;
    if (seen == nullptr) rc = SQLITE_NOMEM;
    if (rc == SQLITE_OK) rc = api->xInstCount(fts, &instances);

    SentenceFinder finder;
    for (int i = 0; rc == SQLITE_OK && i < columns; ++i) {
        if (column >= 0 && column != i) continue;
        finder.position = 0;
        finder.count = 0;
        int textLength = 0;
        rc = api->xColumnText(fts, i, &finder.text, &textLength);
        if (rc != SQLITE_OK) break;
        rc = api->xTokenize(fts, finder.text, textLength, &finder, sentenceFinderCallback);
        if (rc != SQLITE_OK) break;
        int columnSize = 0;
        rc = api->xColumnSize(fts, i, &columnSize);
        if (rc != SQLITE_OK) break;
        const int tokens = windowFor(columnSize);

        for (int k = 0; rc == SQLITE_OK && k < instances; ++k) {
            int phrase = 0, col = 0, offset = 0;
            rc = api->xInst(fts, k, &phrase, &col, &offset);
            if (rc != SQLITE_OK || col != i) continue;
            // A hit beyond the column's token count means that index and content disagree.
            if (offset > columnSize) {
                rc = SQLITE_CORRUPT_VTAB;
                break;
            }
            // Each scoring marks phrases as seen, so every candidate needs a cleared array.
            std::memset(seen, 0, static_cast<std::size_t>(phrases));
            int score = 0;
            int adjusted = 0;
            rc = snippetScore(api, fts, columnSize, seen, i, offset, tokens, score, &adjusted);
            // The strict comparison keeps the earlier candidate on a tie.
            if (rc == SQLITE_OK && score > bestScore) {
                bestScore = score;
                bestColumn = i;
                bestStart = adjusted;
                bestColumnSize = columnSize;
            }
            // When the window covers the whole column, a different start could not show more.
            if (rc == SQLITE_OK && finder.count > 0 && columnSize > tokens) {
                // Finds the last sentence start at or before the hit, which works because starts
                // is ascending.
                int j = 0;
                while (j < finder.count - 1 && finder.starts[j + 1] <= offset) ++j;
                const int sentence = finder.starts[j];
                if (sentence < offset) {
                    std::memset(seen, 0, static_cast<std::size_t>(phrases));
                    rc = snippetScore(api, fts, columnSize, seen, i, sentence, tokens, score, nullptr);
                    // The bonus outweighs a few repeated hits but not another phrase: one phrase
                    // at the text's start scores 1120, two distinct phrases elsewhere score 2000.
                    score += sentence == 0 ? 120 : 100;
                    if (rc == SQLITE_OK && score > bestScore) {
                        bestScore = score;
                        bestColumn = i;
                        bestStart = sentence;
                        bestColumnSize = columnSize;
                    }
                }
            }
        }
    }

    if (rc == SQLITE_OK) rc = api->xColumnText(fts, bestColumn, &ctx.text, &ctx.length);
    // Still 0 when no candidate won, so the size of the default column is read now.
    if (rc == SQLITE_OK && bestColumnSize == 0) rc = api->xColumnSize(fts, bestColumn, &bestColumnSize);
    // A NULL column skips the rendering, and finish then returns NULL.
    if (ctx.text != nullptr) {
        // Restarts the iterator on the chosen column. The hits that begin before the window are
        // skipped below, because the callback would never see the last token of a hit wholly
        // before it and would stay on that hit.
        if (rc == SQLITE_OK) rc = instIterInit(api, fts, bestColumn, ctx.iter);
        ctx.rangeStart = bestStart;
        // Inclusive, hence the - 1: a start of 17 with 10 tokens ends at 26.
        ctx.rangeEnd = bestStart + windowFor(bestColumnSize) - 1;
        if (bestStart > 0) highlightAppend(rc, ctx, ellipsis, -1);
        while (rc == SQLITE_OK && ctx.iter.first >= 0 && ctx.iter.first < bestStart) rc = instIterNext(ctx.iter);
        if (rc == SQLITE_OK) rc = api->xTokenize(fts, ctx.text, ctx.length, &ctx, highlightTokenCallback);
        // If the window reaches the last token, the rest of the text is added, such as closing
        // punctuation; otherwise an ellipsis shows the cut.
        if (ctx.rangeEnd >= bestColumnSize - 1)
            highlightAppend(rc, ctx, ctx.text + ctx.copied, ctx.length - ctx.copied);
        else
            highlightAppend(rc, ctx, ellipsis, -1);
    }
    finish(context, rc, ctx.out);
    // Errors above leave the loops instead of returning, so these frees are reached on every path
    // after the allocation. Either pointer may still be null, which sqlite3_free accepts.
    sqlite3_free(finder.starts);
    sqlite3_free(seen);
}

}  // namespace tessaly::simple_tokenizer
