/*
 * Makes repeatable clip texts and fills databases with them for the store benchmarks. A seeded
 * generator yields distinct texts, either word soup or a realistic mix; these go into the history
 * and search tables of a data folder that is built once and then reused. A caller takes either
 * that cached folder or a throwaway copy of it. Both ways change state of the whole process,
 * namely HOME, XDG_CONFIG_HOME, the keychain and the settings store, so they must be called before
 * anything opens the database.
 */
#include "BenchCorpus.h"

#include "core/Hash.h"
#include "platform/Keychain.h"
#include "platform/Settings.h"
#include "store/db/DBFetcher.h"
#include "store/history/HistoryModel.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unordered_set>

#include <unistd.h>

namespace tessaly::bench {
namespace {

namespace fs = std::filesystem;

// Draws entries by Zipf's law: the entry of rank r with weight 1 / r.
class Zipf {
public:
    // Keeps running totals of the weights: three entries give 1, 1.5 and about 1.83. The list must
    // not be empty, since a draw reads the last total.
    explicit Zipf(std::vector<std::string> entries) : entries_(std::move(entries)) {
        double total = 0;
        for (std::size_t rank = 0; rank < entries_.size(); ++rank) {
            total += 1.0 / static_cast<double>(rank + 1);
            cumulative_.push_back(total);
        }
    }
    const std::string& draw(std::mt19937& random) const {
        std::uniform_real_distribution<double> uniform(0, cumulative_.back());
        // Finds the first total that is not below the drawn value: with totals 1, 1.5 and 1.83, a
        // value of 1.2 gives the second entry. The min below keeps the index inside the list
        // should rounding push the value past the last total.
        const auto found = std::lower_bound(cumulative_.begin(), cumulative_.end(), uniform(random));
        return entries_[std::min(entries_.size() - 1, static_cast<std::size_t>(found - cumulative_.begin()))];
    }

private:
    std::vector<std::string> entries_;
    std::vector<double> cumulative_;
};

// A number from 0 to n - 1. The distribution includes both ends, hence the subtraction; n must be
// at least 1, because 0 would wrap round to the largest value.
std::size_t below(std::mt19937& random, std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
}

// Picks evenly, unlike Zipf. The length comes from the array's type, so a list can grow without a
// count to update, and an entry given twice is twice as likely.
template <std::size_t N>
const char* oneOf(std::mt19937& random, const char* const (&items)[N]) {
    return items[below(random, N)];
}

// --- the word soup ---------------------------------------------------------------------------

// 4,000 made-up words in which the words searched for sit at ranks 150 to 180; 1,000
// two-character phrases with the phrases searched for at ranks 40 to 60.
const Zipf& soupWords() {
    // Built on the first call and shared afterwards, since the 4,000 totals would be costly to
    // work out for each text.
    static const Zipf words = [] {
        const char* syllables[] = {"ka", "ter", "mo",  "lin", "sa",  "po", "ren", "di", "ve", "nor",
                                   "tu", "bel", "gra", "fi",  "son", "ch", "ar",  "ex", "ul", "om"};
        std::vector<std::string> entries;
        for (int i = 0; entries.size() < 4000; ++i) {
            // Reads i as three digits in base 20, the lowest first: 423 has the digits 3, 1, 1 and
            // gives "linterter". Three digits allow 8,000 combinations, of which the first 4,000
            // are used.
            entries.push_back(std::string(syllables[i % 20]) + syllables[(i / 20) % 20] + syllables[(i / 400) % 20]);
        }
        const char* searched[] = {"meeting", "report", "invoice", "project", "deadline"};
        // Overwrites the entries at 150, 157, 164, 171 and 178. The first of them has weight 1/151
        // against 1 for the top word, so a search for it finds some clips but far from all.
        for (std::size_t i = 0; i < std::size(searched); ++i) entries[150 + i * 7] = searched[i];
        return Zipf(std::move(entries));
    }();
    return words;
}

const Zipf& soupPhrases() {
    static const Zipf phrases = [] {
        const std::string characters =
            "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而"
            "方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应"
            "开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命"
            "此变条只";
        std::vector<std::string> glyphs;
        // Each of these characters takes three bytes in UTF-8, so the string is cut in steps of
        // three. A character of another length would shift every cut after it.
        for (std::size_t i = 0; i + 3 <= characters.size(); i += 3) glyphs.push_back(characters.substr(i, 3));
        std::vector<std::string> entries;
        for (std::size_t i = 0; entries.size() < 1000; ++i) {
            // The second character moves seven places for each step of the first: i = 0 pairs
            // characters 0 and 3, i = 1 pairs 1 and 10. Both indexes wrap at the end of the list.
            entries.push_back(glyphs[i % glyphs.size()] + glyphs[(i * 7 + 3) % glyphs.size()]);
        }
        const char* searched[] = {"北京", "会议记录", "项目进度", "上海", "客户反馈"};
        // Replaces the entries at 40, 45, 50, 55 and 60. Some of these phrases have four
        // characters instead of two.
        for (std::size_t i = 0; i < std::size(searched); ++i) entries[40 + i * 5] = searched[i];
        return Zipf(std::move(entries));
    }();
    return phrases;
}

// --- the realistic corpus --------------------------------------------------------------------

constexpr const char* kEnglish[] = {
    "the",      "to",       "and",      "of",        "a",         "in",         "is",         "for",      "that",
    "you",      "it",       "on",       "with",      "this",      "be",         "are",        "we",       "as",
    "have",     "not",      "at",       "will",      "can",       "or",         "from",       "your",     "please",
    "if",       "all",      "was",      "by",        "our",       "but",        "new",        "an",       "there",
    "they",     "would",    "more",     "about",     "one",       "when",       "which",      "time",     "so",
    "what",     "up",       "out",      "need",      "let",       "me",         "know",       "get",      "just",
    "like",     "also",     "see",      "should",    "been",      "here",       "thanks",     "today",    "tomorrow",
    "meeting",  "project",  "report",   "update",    "team",      "review",     "issue",      "work",     "release",
    "version",  "customer", "order",    "price",     "account",   "password",   "email",      "address",  "phone",
    "number",   "data",     "file",     "server",    "client",    "build",      "error",      "test",     "change",
    "design",   "document", "draft",    "schedule",  "budget",    "invoice",    "payment",    "delivery", "contract",
    "deadline", "feedback", "question", "answer",    "problem",   "support",    "office",     "morning",  "afternoon",
    "week",     "month",    "year",     "call",      "send",      "check",      "attached",   "below",    "link",
    "page",     "list",     "item",     "note",      "summary",   "plan",       "goal",       "result",   "sales",
    "market",   "product",  "feature",  "user",      "login",     "security",   "network",    "database", "backup",
    "restore",  "install",  "config",   "setting",   "window",    "screen",     "button",     "click",    "copy",
    "paste",    "search",   "index",    "history",   "clipboard", "quick",      "brown",      "fox",      "lazy",
    "dog",      "travel",   "hotel",    "flight",    "ticket",    "train",      "station",    "airport",  "city",
    "weather",  "rain",     "sunny",    "coffee",    "lunch",     "dinner",     "friend",     "family",   "birthday",
    "party",    "movie",    "music",    "game",      "book",      "school",     "student",    "teacher",  "exam",
    "hospital", "doctor",   "bank",     "money",     "shop",      "kubernetes", "docker",     "python",   "javascript",
    "function", "variable", "compile",  "deploy",    "branch",    "merge",      "commit",     "pull",     "request",
    "approve",  "reject",   "urgent",   "important", "confirm",   "cancel",     "reschedule",
};
// The order counts: chineseWords takes the position as the rank, so the first word has weight 1,
// the second 1/2 and the last ones are rare. The English list above is used the same way for
// sentences.
constexpr const char* kChinese[] = {
    "的",   "了",   "是",       "在",     "我",     "你",     "他",   "我们", "这个", "那个",   "一下", "没有",
    "可以", "就是", "还是",     "已经",   "今天",   "明天",   "昨天", "下午", "上午", "晚上",   "时间", "问题",
    "工作", "公司", "项目",     "进度",   "会议",   "会议室", "客户", "反馈", "需求", "设计",   "产品", "用户",
    "订单", "价格", "合同",     "发票",   "付款",   "报告",   "周报", "邮件", "文件", "文档",   "链接", "图片",
    "视频", "下载", "上传",     "服务器", "数据库", "测试",   "开发", "上线", "版本", "更新",   "安装", "配置",
    "错误", "日志", "重启",     "备份",   "恢复",   "权限",   "账号", "登录", "注册", "验证码", "密码", "手机",
    "电脑", "网络", "系统",     "北京",   "上海",   "深圳",   "广州", "杭州", "成都", "重庆",   "武汉", "南京",
    "西安", "天津", "北京西站", "机场",   "高铁",   "地铁",   "打车", "酒店", "机票", "火车票", "天气", "预报",
    "下雨", "朋友", "家人",     "孩子",   "学校",   "老师",   "学生", "作业", "考试", "医院",   "银行", "超市",
    "外卖", "快递", "地址",     "电话",   "微信",   "支付宝", "生日", "快乐", "谢谢", "你好",   "麻烦", "确认",
    "收到", "好的", "请假",     "加班",   "周一",   "周五",   "新闻", "经济", "市场", "股票",   "基金", "房子",
    "租金", "装修", "电影",     "音乐",   "游戏",   "学习",   "生活", "中国", "长城",
};
// The empty last entry means that one pick in seven adds no mark.
constexpr const char* kChinesePunctuation[] = {"，", "。", "！", "？", "、", "：", ""};
constexpr const char* kHosts[] = {"github.com",       "docs.python.org",  "www.baidu.com",        "www.zhihu.com",
                                  "mail.google.com",  "jira.example.org", "stackoverflow.com",    "www.bilibili.com",
                                  "en.wikipedia.org", "zh.wikipedia.org", "news.ycombinator.com", "item.taobao.com",
                                  "docs.qq.com",      "www.youtube.com",  "intranet.corp.local"};
constexpr const char* kNames[] = {"Anna",      "Ben",   "Chen Wei", "David",     "Emma", "Li Na", "Frank",   "Grace",
                                  "Wang Fang", "Henry", "Iris",     "Zhang Min", "Jack", "Kate",  "Liu Yang"};
// Templates for fill. Each placeholder is drawn afresh, so two {w} in one line usually become
// different words.
constexpr const char* kShell[] = {
    "git commit -m \"{w} {w}\"",
    "git checkout -b feature/{w}-{n}",
    "git push origin {w}",
    "ssh {w}@10.0.{n}.{n}",
    "docker run --rm -it {w}:{n} bash",
    "ls -la /var/log/{w}",
    "grep -rn \"{w}\" src/",
    "cd ~/projects/{w} && make",
    "kubectl get pods -n {w}",
    "curl -s https://api.example.com/{w}/{n} | jq .",
    "sudo apt install {w}",
    "tail -f /var/log/{w}.log",
    "python3 -m venv .venv && pip install {w}",
    "find . -name '*.{w}' -delete",
    "scp {w}.tar.gz user@host:/tmp/",
    "npm run {w}",
    "systemctl restart {w}",
    "export PATH=$HOME/{w}/bin:$PATH",
};
constexpr const char* kCodeLines[] = {
    "int {w}Count = {n};",
    "return {w}.get(\"{w}\");",
    "for (const auto& {w} : {w}s) {",
    "}",
    "if ({w} == nullptr) return false;",
    "def {w}_{w}(self, {w}):",
    "    return self.{w}",
    "import {w}",
    "const {w} = require('{w}');",
    "function {w}({w}) {",
    "  console.log(`{w} ${{w}}`);",
    "SELECT * FROM {w} WHERE id = {n};",
    "std::vector<std::string> {w}s;",
    "    raise ValueError(\"{w}\")",
    "let {w} = await fetch('/{w}/{n}');",
    "// TODO: {w} the {w}",
    "#include \"{w}/{w}.h\"",
    "public class {W}{W} {",
    "    private final int {w} = {n};",
};

// Fills {w} with a word, {W} with a capitalised word, {n} with a number.
std::string fill(std::string_view pattern, std::mt19937& random) {
    // Makes one pass and never looks again at what it has put in. Words come evenly from the
    // English list here, not by rank.
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only a brace, one character and a closing brace count as a placeholder; other braces are
        // copied. In "${{w}}" the first brace has "w" two places on, so it stays, the second
        // starts the placeholder, and the result is "${word}". The length check lets a template
        // end in an opening brace.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}') {
            const char what = pattern[i + 1];
            if (what == 'n') {
                out += std::to_string(below(random, 1000));
            } else {
                std::string word = oneOf(random, kEnglish);
                // toupper is undefined for negative values, which a plain char may hold, hence the
                // cast.
                if (what == 'W') word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
                out += word;
            }
            // Skips the letter and the closing brace; the loop's own step passes the opening one.
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

const Zipf& englishWords() {
    static const Zipf words(std::vector<std::string>(std::begin(kEnglish), std::end(kEnglish)));
    return words;
}
const Zipf& chineseWords() {
    static const Zipf words(std::vector<std::string>(std::begin(kChinese), std::end(kChinese)));
    return words;
}

std::string englishSentence(std::mt19937& random) {
    std::string s;
    // 4 to 17 words, so the string is never empty when its first letter is capitalised below.
    const std::size_t words = 4 + below(random, 14);
    for (std::size_t w = 0; w < words; ++w) {
        if (w) s += ' ';
        s += englishWords().draw(random);
    }
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    // The full stop is listed twice, so half of the sentences end with it and a quarter each with
    // the other two marks.
    return s + oneOf(random, {".", ".", "!", "?"});
}

// 4 to 19 words joined without spaces, as Chinese is written. After each word there is one chance
// in six of drawing a mark.
std::string chineseSentence(std::mt19937& random) {
    std::string s;
    const std::size_t words = 4 + below(random, 16);
    for (std::size_t w = 0; w < words; ++w) {
        s += chineseWords().draw(random);
        if (below(random, 6) == 0) s += oneOf(random, kChinesePunctuation);
    }
    return s + "。";
}

std::string url(std::mt19937& random) {
    // below gives 0 once in ten, so nine addresses in ten are https. The same idiom sets the other
    // odds here: two path parts in three are words, and half of the addresses get a query.
    std::string u = std::string(below(random, 10) ? "https://" : "http://") + oneOf(random, kHosts);
    for (std::size_t p = 0, parts = 1 + below(random, 4); p < parts; ++p) {
        u += '/';
        u += below(random, 3) ? std::string(oneOf(random, kEnglish)) : std::to_string(below(random, 10'000'000));
    }
    if (below(random, 2)) u += "?id=" + std::to_string(below(random, 1'000'000)) + "&ref=" + oneOf(random, kEnglish);
    return u;
}

std::string code(std::mt19937& random) {
    std::string c;
    for (std::size_t l = 0, lines = 3 + below(random, 28); l < lines; ++l)
        c += fill(oneOf(random, kCodeLines), random) + "\n";
    return c;
}

std::string email(std::mt19937& random) {
    std::string e = std::string(below(random, 2) ? "Hi " : "Dear ") + oneOf(random, kNames) + ",\n\n";
    for (std::size_t s = 0, n = 1 + below(random, 5); s < n; ++s) e += englishSentence(random) + " ";
    return e + "\n\nBest regards,\n" + oneOf(random, kNames);
}

// Six equally likely shapes. The first always has 11 digits: a 1, a number from 30 to 89 and eight
// more digits. Parts are not padded with zeros, so the length of the others varies, except for the
// last, which has six digits.
std::string number(std::mt19937& random) {
    switch (below(random, 6)) {
    case 0:
        return "1" + std::to_string(30 + below(random, 60)) + std::to_string(10'000'000 + below(random, 89'999'999));
    case 1: return std::to_string(below(random, 1'000'000'000)) + std::to_string(below(random, 1'000'000'000));
    case 2: return std::to_string(below(random, 100'000)) + "." + std::to_string(below(random, 100));
    case 3: return "2026-" + std::to_string(1 + below(random, 12)) + "-" + std::to_string(1 + below(random, 28));
    case 4: return "192.168." + std::to_string(below(random, 256)) + "." + std::to_string(below(random, 256));
    default: return std::to_string(100'000 + below(random, 900'000));
    }
}

std::string longText(std::mt19937& random) {
    // An article, a log or a document: 5 to 50 KB.
    const std::size_t target = 5'000 + below(random, 45'000);
    std::string t;
    // Chosen once, outside the loop, so that a text stays one kind throughout: English, Chinese or
    // log lines.
    const std::size_t kind = below(random, 3);
    // The target counts bytes, not characters, and the last piece is added whole, so a text can
    // end a little above it.
    while (t.size() < target) {
        if (kind == 0)
            t += englishSentence(random) + (below(random, 5) ? " " : "\n\n");
        else if (kind == 1)
            t += chineseSentence(random) + (below(random, 5) ? "" : "\n\n");
        else
            t += "2026-12-0" + std::to_string(1 + below(random, 9)) + " 12:" + std::to_string(10 + below(random, 50)) +
                 " INFO " + fill("{w}.{w}: {w} {w} {n} ms", random) + "\n";
    }
    return t;
}

// One roll in a thousand against rising limits, so each share is the gap to the limit before: 15%
// addresses, 12% code, 10% shell lines, 10% mails, 20% English, 18% Chinese, 8% numbers, 5.5%
// mixed, 1% a word pair and 0.5% long texts. Moving one limit changes the share on both sides of
// it.
std::string realisticText(std::mt19937& random) {
    const std::size_t roll = below(random, 1000);
    if (roll < 150) return url(random);
    if (roll < 270) return code(random);
    if (roll < 370) return fill(oneOf(random, kShell), random);
    if (roll < 470) return email(random);
    if (roll < 670) {
        std::string s;
        for (std::size_t n = 0, count = 1 + below(random, 3); n < count; ++n) s += englishSentence(random) + " ";
        return s;
    }
    if (roll < 850) {
        std::string s;
        for (std::size_t n = 0, count = 1 + below(random, 3); n < count; ++n) s += chineseSentence(random);
        return s;
    }
    if (roll < 930) return number(random);
    if (roll < 985) return chineseSentence(random) + " " + url(random) + " " + englishSentence(random);
    if (roll < 995) return chineseWords().draw(random) + englishWords().draw(random);
    return longText(random);
}

// A non-empty TESSALY_BENCH_CACHE wins. Otherwise the cache lies beside the executable, or in the
// temporary folder if the link to the executable cannot be read.
fs::path cacheRoot() {
    if (const char* set = std::getenv("TESSALY_BENCH_CACHE"); set && *set) return set;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return (error ? fs::temp_directory_path() : self.parent_path()) / "bench-cache";
}

// Also installs a new in-memory keychain and settings store, so nothing written to the earlier
// ones carries over from one data folder to the next.
void pointHomeAt(const fs::path& home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    platform::Keychain::install(platform::makeMemoryKeychain(true));
    platform::SettingsStore::install(platform::makeMemorySettingsStore());
}

void fillDatabase(Corpus corpus, std::size_t count) {
    const std::vector<std::string> texts = clipTexts(corpus, count);
    // A fetcher of its own, opened in the folder HOME names by now and closed at the end, before
    // the caller marks the folder as complete.
    DBFetcher fetcher;
    fetcher.inDatabase([&](Database& db) {
        // All inserts share one transaction; a commit for each row would make a large corpus very
        // slow to build.
        db.executeStatements("begin;");
        const std::int64_t start = 1'700'000'000;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string& text = texts[i];
            const std::string hash = md5String(text);
            const std::int64_t time = start + static_cast<std::int64_t>(i / 2);  // two clips a second
            // Clips 7, 57, 107 and so on are marked as having no local file, 2% of the total.
            const int local = i % 50 == 7 ? 0 : 1;
            db.executeUpdate(
                "insert into History (content, timeStamp, deviceName, file_hash, type, file_id, local_file_ok, "
                "file_size, category) values (?, ?, 'bench', ?, 'text_txt+enc', 999, ?, ?, 'history')",
                {text.substr(0, 60), time, hash, local, static_cast<std::int64_t>(text.size())});
            // The history row holds only the first 60 bytes, while the search table gets the whole
            // text. The shared hash ties the two together.
            db.executeUpdate("insert into search(hash, txt) values (?, ?);", {hash, text});
        }
        // Every twentieth clip gets a second row as a favourite, with the same hash and time:
        // 1,000 clips give 50 of them. The favourite column grows by one for each clip and the
        // time by one for every two, so clip 20 has start + 20 and start + 10.
        for (std::size_t i = 0; i < texts.size(); i += 20) {
            db.executeUpdate(
                "insert into History (content, timeStamp, deviceName, file_hash, type, file_id, local_file_ok, "
                "file_size, category, favourite) values (?, ?, 'bench', ?, 'text_txt+enc', 999, 1, ?, 'favourite', ?)",
                {texts[i].substr(0, 60), start + static_cast<std::int64_t>(i / 2), md5String(texts[i]),
                 static_cast<std::int64_t>(texts[i].size()), start + static_cast<std::int64_t>(i)});
        }
        db.executeStatements("commit;");
    });
    fetcher.close();
}

}  // namespace

// The name becomes part of the cache folder's name, so changing it leaves the folders already
// built unused.
std::string_view nameOf(Corpus corpus) { return corpus == Corpus::WordSoup ? "wordsoup" : "realistic"; }

// 5 to 60 tokens: on average half are words, three in ten phrases, one in ten numbers and one in
// ten addresses.
std::string wordSoupText(std::mt19937& random) {
    std::uniform_int_distribution<int> length(5, 60);
    std::uniform_int_distribution<int> kind(0, 9);
    std::string text;
    const int tokens = length(random);
    for (int t = 0; t < tokens; ++t) {
        const int k = kind(random);
        if (k < 5) {
            text += soupWords().draw(random) + " ";
        } else if (k < 8) {
            // No space follows a phrase, so phrases run into each other and into the next token,
            // as in real Chinese text.
            text += soupPhrases().draw(random);
        } else if (k == 8) {
            text += std::to_string(random() % 100000) + " ";
        } else {
            text += "https://example.com/" + soupWords().draw(random) + " ";
        }
    }
    return text;
}

std::vector<std::string> clipTexts(Corpus corpus, std::size_t count) {
    // The fixed seed makes each run of a build produce the same texts in the same order, and a
    // smaller count gives the beginning of a larger one. The standard leaves the distributions'
    // method to the library, so another standard library may give other texts.
    std::mt19937 random(20261221);
    std::vector<std::string> texts;
    std::unordered_set<std::string> seen;
    texts.reserve(count);
    while (texts.size() < count) {
        std::string text = corpus == Corpus::WordSoup ? wordSoupText(random) : realisticText(random);
        // Repeats are dropped, because equal texts would share a hash. The set keeps its own copy,
        // so the text can still be moved afterwards.
        if (seen.insert(text).second) texts.push_back(std::move(text));
    }
    return texts;
}

fs::path useCachedDataFolder(Corpus corpus, std::size_t count) {
    const fs::path home = cacheRoot() / (std::string(nameOf(corpus)) + "-" + std::to_string(count));
    // Written last, so its presence means the whole build went through. The folder name holds only
    // the corpus and the count, such as "wordsoup-1000": after a change to the texts, the tables
    // or the key, old folders must be deleted by hand.
    const fs::path done = home / "complete";
    // Done before the check, since a folder that is ready needs HOME to point at it just as a new
    // one does.
    pointHomeAt(home);
    if (fs::exists(done)) return home;
    // Clears what an interrupted build left behind, so that rows are not added to a half-filled
    // database.
    fs::remove_all(home);
    fs::create_directories(home / ".config" / "Tessaly");
    fs::permissions(home / ".config" / "Tessaly", fs::perms::owner_all);
    {
        // A fixed key, so that the cached database opens in every run.
        std::ofstream key(home / ".config" / "Tessaly" / "database.key", std::ios::binary);
        for (int i = 0; i < 361; ++i) key.put(static_cast<char>(i * 7 + 3));
    }
    // The block above has closed the stream by now, so the key is fully written before
    // fillDatabase opens the database.
    fs::permissions(home / ".config" / "Tessaly" / "database.key", fs::perms::owner_read | fs::perms::owner_write);
    spdlog::info("bench: making the {} corpus of {} clips in {}", nameOf(corpus), count, home.string());
    fillDatabase(corpus, count);
    std::ofstream(done) << "ok\n";
    return home;
}

// For benchmarks that write: their changes go to the copy, and the cached folder stays as it was
// built for later runs.
fs::path useCopyOfDataFolder(Corpus corpus, std::size_t count) {
    const fs::path cached = useCachedDataFolder(corpus, count);
    std::string pattern = (fs::temp_directory_path() / "tessaly-bench-XXXXXX").string();
    const fs::path copy = mkdtemp(pattern.data());
    // mkdtemp has already created the target, so the contents of the cached folder land directly
    // in it.
    fs::copy(cached, copy, fs::copy_options::recursive);
    static std::vector<fs::path> made;
    // Statics are destroyed in reverse order, so this one, declared after the list, still finds
    // the list intact when it deletes the copies at normal exit.
    static struct Cleanup {
        ~Cleanup() {
            for (const auto& folder : made) fs::remove_all(folder);
        }
    } cleanup;
    made.push_back(copy);
    // Needed again, because useCachedDataFolder left HOME pointing at the cached folder.
    pointHomeAt(copy);
    return copy;
}

}  // namespace tessaly::bench
