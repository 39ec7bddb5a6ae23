#pragma once

#include "fts/PinYin.h"
#include "fts/TokenCategory.h"

#include <string>
#include <string_view>

namespace tessaly::simple_tokenizer {

// FTS5 token callback: (context, flags, token, token length, start offset, end offset).
using TokenCallback = int (*)(void*, int, const char*, int, int, int);

// The FTS5 tokenizer "simple": letter runs (lower-cased), digit runs and single characters; for
// documents every character also under its pinyin readings and initials, colocated.
class SimpleTokenizer {
public:
    // No arguments, or a first argument that reads as a non-zero number, turns readings on.
    SimpleTokenizer(const char** arguments, int count);

    int tokenize(void* context, int flags, const char* text, int length, TokenCallback callback) const;

    // The FTS5 match expression for what a user typed (see simple_query).
    static std::string tokenize_query(const char* text, int length, int pinyin);

    // The process-wide pinyin table, built on first call (concurrent first callers wait for one
    // construction).
    static const PinYin& get_pinyin();

    bool pinyinEnabled() const { return pinyin_enabled; }

private:
    static void append_result(std::string& result, std::string_view token, TokenCategory category, std::size_t offset,
                              int pinyin);

    bool pinyin_enabled;
};

}  // namespace tessaly::simple_tokenizer
