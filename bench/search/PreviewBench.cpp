// The clip preview's costs on Qt's off-screen platform over a clip store in a temporary HOME:
// - opening a text clip of 1 KB, 100 KB and 1 MB: the text read, set, coloured and segmented
//   (what the GUI thread does between the key press and the first paint);
// - one Tab step in the 1 MB text;
// - the detector alone over mixed Chinese and English text with links and phone numbers (MB/s),
//   and the segmenter over the same text.
#include "capture/ClipController.h"
#include "capture/PluginTextProcessor.h"
#include "core/Hash.h"
#include "platform/QtMainQueue.h"
#include "platform/memory/MemoryPasteboard.h"
#include "search/DataDetector.h"
#include "search/SearchDataManager.h"
#include "search/TextSegmenter.h"
#include "search/ui/SearchPreviewController.h"
#include "search/ui/SearchPreviewTextView.h"
#include "store/db/DBFetcher.h"
#include "store/db/DBObject.h"
#include "store/db/Database.h"
#include "store/files/ClipFileManager.h"
#include "store/history/HistoryModel.h"
#include "tests/support/RecordingKeySender.h"
#include "tests/support/StoreTestEnvironment.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace tessaly::search {
namespace {

// About 1 KB of everyday clip text: Chinese and English, links, an address, phone numbers.
std::string mixedText(std::size_t bytes) {
    static const std::string piece =
        "会议纪要：明天上午十点在三楼开会，请提前准备材料。Meeting notes are at https://example.com/notes/2026 "
        "and the draft at www.example.cn/draft。联系人李明，电话 13812345678，邮件 li.ming@example.com。\n"
        "Order 202612260001 shipped on 2026-12-26; call +86 10 6234 5678 for questions about it.\n"
        "下周一之前请把修改意见发给我，谢谢大家的配合！The budget review follows on Friday afternoon.\n\n";
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

// A temporary HOME, before anything opens the store (the clipboard monitor does at once).
struct TemporaryPlatform {
    TemporaryPlatform() { test::installTestPlatform(); }
};

struct Store : TemporaryPlatform {
    Store() {
        DBFetcher::sharedInstance();
        clips.stopClipObserver();
    }
    std::shared_ptr<HistoryModel> textClip(std::size_t bytes) {
        const std::string text = mixedText(bytes);
        const std::string hash = md5String(text);
        ClipFileManager::sharedInstance().saveString(text, hash);
        auto record = std::make_shared<HistoryModel>();
        record->set_file_hash(hash);
        record->set_type(std::string("text_txt"));
        return record;
    }
    platform::QtMainQueue mainQueue;
    SearchDataManager state{mainQueue};
    platform::MemoryPasteboard pasteboard;
    platform::RecordingKeySender keys;
    ClipController clips{pasteboard, keys};
};

Store& store() {
    static auto* instance = new Store;
    return *instance;
}

SearchPreviewController* makePreview(const std::shared_ptr<HistoryModel>& clip) {
    auto& s = store();
    auto* preview =
        new SearchPreviewController(clip, {s.clips, PluginTextProcessor::shared(), s.state, {}, {}, nullptr});
    preview->resize(960, 600);
    return preview;
}

void BM_OpenTextPreview(benchmark::State& state) {
    const auto clip = store().textClip(static_cast<std::size_t>(state.range(0)));
    std::size_t segments = 0;
    for (auto _ : state) {
        auto* preview = makePreview(clip);
        preview->loadContent();
        segments = preview->textView()->segments.size();
        state.PauseTiming();
        delete preview;
        state.ResumeTiming();
    }
    state.counters["segments"] = static_cast<double>(segments);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenTextPreview)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_TabStepIn1MB(benchmark::State& state) {
    auto* preview = makePreview(store().textClip(1 << 20));
    preview->loadContent();
    for (auto _ : state) preview->textView()->selectNextSegment();
    delete preview;
}
BENCHMARK(BM_TabStepIn1MB)->Unit(benchmark::kMicrosecond);

// The whole text as one: the detector over one long paragraph.
void BM_Detector(benchmark::State& state) {
    const QString text = QString::fromStdString(mixedText(1 << 20));
    const DataDetector detector(static_cast<unsigned>(state.range(0)), "CN");
    for (auto _ : state) benchmark::DoNotOptimize(detector.matches(text));
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_Detector)
    ->Arg(DataDetector::kLinks)
    ->Arg(DataDetector::kPhoneNumbers)
    ->Arg(DataDetector::kAll)
    ->Unit(benchmark::kMillisecond);

void BM_Segmenter(benchmark::State& state) {
    const QString text = QString::fromStdString(mixedText(1 << 20));
    for (auto _ : state) benchmark::DoNotOptimize(TextSegmenter::segments(text, "CN"));
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_Segmenter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly::search

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
