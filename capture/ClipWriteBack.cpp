// Writing clips back to the clipboard, and the paste keystroke.
#include "capture/ClipController.h"
#include "capture/PluginTextProcessor.h"
#include "capture/SyncCalls.h"
#include "platform/Queues.h"
#include "platform/desktop/UserNotifier.h"
#include "store/files/ClipFileManager.h"
#include "store/history/HistoryModel.h"
#include "store/history/PasteboardRepresentation.h"

namespace tessaly {

namespace {

bool startsWith(const std::optional<std::string>& text, std::string_view prefix) {
    return text && text->rfind(prefix, 0) == 0;
}

std::vector<platform::PasteboardItem> textItems(const std::string& text) {
    return {{platform::kPasteboardTypeText, toBytes(text)}};
}

// The clip's own representation: its content by kind, and its hash under the private type. A
// file clip is offered by its preview link, so its content (up to the size limit) is not read;
// a text clip's content is the text its caller has read already.
void writeRecord(platform::Pasteboard& pasteboard, const HistoryModel& clip,
                 const std::optional<std::string>& storedText = std::nullopt) {
    auto& files = ClipFileManager::sharedInstance();
    PasteboardSources sources;
    if (startsWith(clip.type(), "file")) {
        sources.previewLinkPath = files.makePreviewLink(clip);
    } else if (startsWith(clip.type(), "text")) {
        if (storedText) sources.content = toBytes(*storedText);
    } else {
        sources.content = files.getDataWithMd5(clip.file_hash().value_or(""));
    }

    const auto writing = pasteboardRepresentation(clip, sources);
    pasteboard.write(writing.items, writing.hash);
}

}  // namespace

bool ClipController::sendToClipboard(const HistoryModel& clip, const PluginObject* plugin, bool record) {
    // Listed from its record (another device's clip), its content still on the service: it is
    // fetched, and pasted by the user once it has come.
    if (clip.local_file_ok() == 0 && SyncCalls::shared().fetchContentFile(clip)) {
        platform::UserNotifier::shared().notify({"文件下载中", "这条记录的内容正在从云端下载，下载完成后即可粘贴", {}});
        return false;
    }
    if (!startsWith(clip.type(), "text")) {
        writeRecord(pasteboard_, clip);
        return true;
    }
    const auto text = ClipFileManager::sharedInstance().getStringWithMd5(clip.file_hash().value_or(""));
    if (plugin) {
        if (!text) return true;
        const auto result = PluginTextProcessor::shared().processText(*text, *plugin);
        if (!result || result->empty()) return true;
        if (!record) setSkiped(*result);
        pasteboard_.write(textItems(*result), std::nullopt);
        return true;
    }
    if (!record) setSkiped(text);
    writeRecord(pasteboard_, clip, text);
    return true;
}

bool ClipController::sendToClipboard(const HistoryModel& clip, const PluginObject* plugin) {
    return sendToClipboard(clip, plugin, true);
}

void ClipController::sendToClipboard(const std::string& text, bool record) {
    if (text.empty()) return;
    if (!record) setSkiped(text);
    pasteboard_.write(textItems(text), std::nullopt);
}

void ClipController::paste() {
    platform::MainQueue::shared().async([&keySender = keySender_] { keySender.postPasteKeystroke(); });
}

}  // namespace tessaly
