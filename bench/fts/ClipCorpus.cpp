/*
 * Builds a reproducible mix of Chinese and English text for the full-text search benchmarks. A
 * generator with a fixed seed draws a length for each clip, then draws that many pieces from the
 * tables below and joins them. The draws form one sequence, so a smaller count gives the first
 * clips of a larger one. Editing a table or the order of draws changes the corpus, and earlier
 * measurements no longer compare.
 */
#include "ClipCorpus.h"

#include <random>
#include <string_view>

namespace tessaly::fts::bench {

namespace {

constexpr std::string_view kPhrases[] = {
    "中国", "天气预报", "北京", "上海", "会议", "项目", "进度", "今天", "明天",   "我们",   "你好", "谢谢", "工作",
    "时间", "问题",     "电话", "地址", "密码", "文件", "下载", "复制", "粘贴",   "搜索",   "拼音", "长城", "重庆",
    "银行", "快递",     "订单", "价格", "朋友", "学习", "开发", "测试", "服务器", "数据库", "的",   "了",   "是",
    "在",   "和",       "有",   "不",   "这",   "个",   "人",   "就",   "也",     "很",     "到",   "说",   "要",
};
constexpr std::string_view kCharacters =
    "一二三四五六七八九十百千万年月日时分秒东西南北左右上下前后大小多少高低长短新旧好坏快慢"
    "山水火木金土风雨雪云花草树鸟鱼马牛羊猪狗猫车船飞机路桥城市村家门窗房间桌椅床灯书笔纸字";
constexpr std::string_view kWords[] = {
    "the",      "meeting",  "notes",   "project", "release", "build",    "error",  "warning", "server", "client",
    "password", "email",    "address", "phone",   "please",  "check",    "update", "version", "report", "today",
    "tomorrow", "schedule", "budget",  "invoice", "order",   "delivery", "search", "index",   "copy",   "paste",
    "hello",    "world",    "thanks",  "review",  "design",  "issue",    "commit", "branch",  "deploy", "test",
};
constexpr std::string_view kPunctuation[] = {", ", ". ", "! ", "? ", ": ", " - ", "，", "。", "：", "！", "\n"};

}  // namespace

std::vector<std::string> makeClips(std::size_t count) {
    std::mt19937 random(20261221);
    // n must be at least 1, because n - 1 wraps around for zero.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::vector<std::string> clips;
    clips.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // 60 % short (3-20 pieces), 30 % medium (20-200), 10 % long (200-1500: a few KB).
        const std::size_t kind = pick(10);
        const std::size_t pieces = kind < 6 ? 3 + pick(18) : kind < 9 ? 20 + pick(181) : 200 + pick(1301);
        std::string clip;
        for (std::size_t p = 0; p < pieces; ++p) {
            // Shares per piece: 30 % phrases, 15 % single characters, 40 % words, 7 % numbers and
            // 8 % punctuation.
            const std::size_t roll = pick(100);
            if (roll < 30) {
                clip += kPhrases[pick(std::size(kPhrases))];
            } else if (roll < 45) {
                // Each character in kCharacters takes three UTF-8 bytes, so a draw of 2 gives
                // offset 6, "三". A character of another width would misalign those after it.
                const std::size_t at = pick(kCharacters.size() / 3) * 3;
                clip += kCharacters.substr(at, 3);
            } else if (roll < 85) {
                // Keeps a word apart from a preceding Chinese piece or number, without doubling
                // the space a previous word left.
                if (!clip.empty() && clip.back() != ' ' && clip.back() != '\n') clip += ' ';
                clip += kWords[pick(std::size(kWords))];
                clip += ' ';
            } else if (roll < 92) {
                clip += std::to_string(pick(100000));
            } else {
                clip += kPunctuation[pick(std::size(kPunctuation))];
            }
        }
        clips.push_back(std::move(clip));
    }
    return clips;
}

std::size_t totalBytes(const std::vector<std::string>& clips) {
    std::size_t bytes = 0;
    for (const auto& clip : clips) bytes += clip.size();
    return bytes;
}

}  // namespace tessaly::fts::bench
