// History pages, full-text counts and pages, and the index queue's throughput over a clip
// database of 100,000 clips of mixed English, Chinese, link and number text.
#include "core/Hash.h"
#include "platform/Keychain.h"
#include "platform/Settings.h"
#include "store/db/DBFetcher.h"
#include "store/history/DBKeeper.h"
#include "store/index/IndexManager.h"
#include "store/index/searchWrapper.h"
#include "store/paths/PathHelper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace tessaly;

// Favourites get a second History row, so the table holds 105,000 rows for these clips.
constexpr int kClips = 100'000;
constexpr int kBacklog = 20'000;

// Words are drawn with Zipf's law from a vocabulary of 4,000 made-up words, in which the words
// searched for sit at ranks 150 to 180; Chinese phrases likewise from 1,000 two-character
// phrases, with the phrases searched for at ranks 40 to 60. So each searched term is in a few
// per cent of the clips, as ordinary words of a clipboard history are.
class Vocabulary {
public:
    // Stores running sums of the weights 1, 1/2, 1/3 and so on; three entries give 1, 1.5 and
    // 1.83. The order of the entries therefore sets how often each is drawn.
    Vocabulary(std::vector<std::string> entries) : entries_(std::move(entries)) {
        double total = 0;
        for (std::size_t rank = 0; rank < entries_.size(); ++rank) {
            total += 1.0 / static_cast<double>(rank + 1);
            cumulative_.push_back(total);
        }
    }
    // Picks a number below the total and takes the first running sum that is not smaller. With the
    // sums 1, 1.5 and 1.83, a 1.2 gives the second entry. The list must not be empty, and the
    // reference lives as long as the vocabulary.
    const std::string& draw(std::mt19937& random) const {
        std::uniform_real_distribution<double> uniform(0, cumulative_.back());
        const auto found = std::lower_bound(cumulative_.begin(), cumulative_.end(), uniform(random));
        return entries_[static_cast<std::size_t>(found - cumulative_.begin())];
    }

private:
    std::vector<std::string> entries_;
    // Runs parallel to entries_: the sum at an index belongs to the entry at that index.
    std::vector<double> cumulative_;
};

Vocabulary englishWords() {
    const char* syllables[] = {"ka", "ter", "mo",  "lin", "sa",  "po", "ren", "di", "ve", "nor",
                               "tu", "bel", "gra", "fi",  "son", "ch", "ar",  "ex", "ul", "om"};
    std::vector<std::string> words;
    // Reads i as a number in base 20, lowest digit first, one syllable per digit: 21 gives "ter",
    // "ter", "ka".
    for (int i = 0; words.size() < 4000; ++i) {
        words.push_back(std::string(syllables[i % 20]) + syllables[(i / 20) % 20] + syllables[(i / 400) % 20]);
    }
    const char* searched[] = {"meeting", "report", "invoice", "project", "deadline"};
    // Overwrites ranks 150, 157, 164, 171 and 178 and keeps the list's length. At rank 150 the
    // weight is 1/151 of a total near 8.87, about one draw in 1,340. A clip averages some 19 word
    // draws, so roughly 1.5 per cent of clips get it.
    for (std::size_t i = 0; i < std::size(searched); ++i) words[150 + i * 7] = searched[i];
    return Vocabulary(std::move(words));
}

Vocabulary chinesePhrases() {
    const std::string characters =
        "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后"
        "多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合"
        "还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只";
    std::vector<std::string> glyphs;
    // Each of these characters takes three bytes in UTF-8. A shorter one added to the string would
    // shift every later cut into the middle of a character.
    for (std::size_t i = 0; i + 3 <= characters.size(); i += 3) glyphs.push_back(characters.substr(i, 3));
    std::vector<std::string> phrases;
    for (std::size_t i = 0; phrases.size() < 1000; ++i) {
        // Pairs glyph i with glyph 7i + 3, wrapping around: 0 gives 的在 and 1 gives 一中.
        phrases.push_back(glyphs[i % glyphs.size()] + glyphs[(i * 7 + 3) % glyphs.size()]);
    }
    const char* searched[] = {"北京", "会议记录", "项目进度", "上海", "客户反馈"};
    for (std::size_t i = 0; i < std::size(searched); ++i) phrases[40 + i * 5] = searched[i];
    return Vocabulary(std::move(phrases));
}

// One clip's text: English words, Chinese phrases, numbers and links, 5 to 60 tokens.
std::string mixedText(std::mt19937& random) {
    // Built on the first call and kept, as every clip draws from the same two lists.
    static const Vocabulary words = englishWords();
    static const Vocabulary phrases = chinesePhrases();
    std::uniform_int_distribution<int> length(5, 60);
    std::uniform_int_distribution<int> kind(0, 9);
    std::string text;
    const int tokens = length(random);
    for (int t = 0; t < tokens; ++t) {
        const int k = kind(random);
        // Of ten kinds, five are English words, three Chinese phrases, one a number below 100,000
        // and one a link. Phrases get no space after them, so they run into whatever follows, as
        // in ordinary Chinese text.
        if (k < 5) {
            text += words.draw(random) + " ";
        } else if (k < 8) {
            text += phrases.draw(random);
        } else if (k == 8) {
            text += std::to_string(random() % 100000) + " ";
        } else {
            text += "https://example.com/" + words.draw(random) + " ";
        }
    }
    return text;
}

// Must run before the first use of DBFetcher::sharedInstance, so that the environment and the
// in-memory stores are in place when the database is opened. Call it once: the static cleanup
// remembers only the first folder, which it removes at normal exit.
void freshHome() {
    std::string pattern = (fs::temp_directory_path() / "tessaly-queries-bench-XXXXXX").string();
    const fs::path home = mkdtemp(pattern.data());
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    platform::Keychain::install(platform::makeMemoryKeychain(true));
    platform::SettingsStore::install(platform::makeMemorySettingsStore());
    static struct Cleanup {
        fs::path home;
        ~Cleanup() { fs::remove_all(home); }
    } cleanup{home};
}

// 100,000 indexed history clips, one in twenty also a favourite; made once for the run.
void seedOnce() {
    // The static initializer runs for whichever benchmark comes first; later calls return at once.
    // The fixed seed repeats the same clips in every run.
    static const bool seeded = [] {
        freshHome();
        std::mt19937 random(20261221);
        DBFetcher::sharedInstance().inDatabase([&](Database& db) {
            db.executeStatements("begin;");
            for (int i = 0; i < kClips; ++i) {
                const std::string text = mixedText(random);
                // Hashes the index, not the text, so clips that happen to have equal texts still
                // get different hashes.
                const std::string hash = md5String(std::to_string(i));
                // Clips 0, 20, 40 and so on get a favourite row with the same hash after their
                // history row, 5,000 in all.
                for (const char* category : {kCategoryHistory, kCategoryFavourite}) {
                    if (category == std::string(kCategoryFavourite) && i % 20 != 0) continue;
                    db.executeUpdate(
                        "insert into History (content, timeStamp, deviceName, file_hash, type, file_id, "
                        "local_file_ok, file_size, category, favourite) values (?, ?, 'bench', ?, 'text_txt+enc', "
                        "999, 1, ?, ?, ?)",
                        {text.substr(0, 30), 1'700'000'000 + i, hash, static_cast<std::int64_t>(text.size()), category,
                         category == std::string(kCategoryFavourite) ? 1'700'000'000 + i : 0});
                }
                // Outside the category loop, so a favourite is still in the full-text table only
                // once.
                db.executeUpdate("insert into search(hash, txt) values (?, ?);", {hash, text});
            }
            db.executeStatements("commit;");
        });
        return true;
    }();
    (void)seeded;
}

// Seeding comes before the loop and is not timed, even when this benchmark is the first to run.
void BM_HistoryPage(benchmark::State& state) {
    seedOnce();
    const std::int64_t line = state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(DBKeeper::getHistoriesWithLine(line, false));
}
BENCHMARK(BM_HistoryPage)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One iteration is a count plus the first page, so the reported time is the sum of both. The
// matches counter shows how many clips stand behind that time.
void searchBench(benchmark::State& state, const char* query) {
    seedOnce();
    std::int64_t matches = 0;
    for (auto _ : state) {
        matches = searchWrapper::searchCount(query, false);
        benchmark::DoNotOptimize(searchWrapper::searchHistories(query, 0, false));
    }
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK_CAPTURE(searchBench, word, "meeting")->Unit(benchmark::kMillisecond);
// No English entry spells this; the phrase to be found is 北京, at rank 40.
BENCHMARK_CAPTURE(searchBench, pinyin, "beijing")->Unit(benchmark::kMillisecond);
// Aims at 项目进度, at rank 50.
BENCHMARK_CAPTURE(searchBench, initials, "xmjd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchBench, chinese_phrase, "会议记录")->Unit(benchmark::kMillisecond);

// Clips per second while the worker drains a backlog of 20,000 hashes of new text clips.
void BM_IndexQueueBacklog(benchmark::State& state) {
    seedOnce();
    std::mt19937 random(7);
    auto& index = IndexManager::sharedInstance();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> hashes;
        // Static, so the number goes on rising if the function is called again, and no batch
        // repeats the hashes of an earlier one. The "backlog" prefix keeps them apart from the
        // seeded clips.
        static int batch = 0;
        ++batch;
        for (int i = 0; i < kBacklog; ++i) {
            const std::string text = mixedText(random);
            const std::string hash = md5String("backlog " + std::to_string(batch) + " " + std::to_string(i));
            // The temporary stream closes at the end of the statement, so each file is complete
            // before its hash is queued.
            std::ofstream(*PathHelper::getBaseFilePath(hash), std::ios::binary) << text;
            hashes.push_back(hash);
        }
        index.dbqueue()->inDatabase([&](Database& db) {
            db.executeStatements("begin;");
            for (int i = 0; i < kBacklog; ++i) {
                // Fifty hashes share a TS: the first fifty get 1000, the last fifty 1399.
                db.executeUpdate("insert into queue(hash, TS) values (?, ?)", {hashes[i], 1'000 + i / 50});
            }
            db.executeStatements("commit;");
        });
        state.ResumeTiming();
        // The timed part starts here, with files and queue rows ready, and lasts until the wait
        // returns.
        index.doIndex();
        index.waitUntilIdle(std::chrono::minutes(5));
    }
    state.SetItemsProcessed(state.iterations() * kBacklog);
}
// Real time is used because the work is done by the worker while this thread waits, and the
// thread's CPU time would miss it. Being registered last, it adds its clips after the page and
// search benchmarks in the default order.
BENCHMARK(BM_IndexQueueBacklog)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
