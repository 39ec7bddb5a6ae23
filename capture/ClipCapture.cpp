// One capture: what the clipboard holds becomes a clip, or is recognised, or is refused.
#include "capture/CapturedImage.h"
#include "capture/ClipController.h"
#include "capture/HistoryService.h"
#include "capture/privacy/AdvancePrivacyManager.h"
#include "core/ClipText.h"
#include "core/Clock.h"
#include "core/FreedMemory.h"
#include "core/Hash.h"
#include "platform/desktop/UserNotifier.h"
#include "store/files/ClipFileManager.h"
#include "store/files/ImageThumbnail.h"
#include "store/files/SourceFile.h"
#include "store/history/DBKeeper.h"
#include "store/history/HistoryLimits.h"
#include "store/history/HistoryModel.h"
#include "store/index/IndexManager.h"
#include "store/settings/Config.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace tessaly {

namespace {

constexpr const char* kNoExtension = "unknow";
constexpr std::int32_t kDropVerdict = -1;
constexpr std::int32_t kPrivateVerdict = 1;

// With the fraction: clips copied within one second still list in the order they were copied.
double nowSeconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// The privacy flag of a copy; nullopt when the rule drops it. Without advanced privacy the
// caller's test decides.
template <class Test>
std::optional<bool> privacyOf(std::string_view kind, std::string_view extension, std::string_view content,
                              Test privateWithoutRule) {
    if (!Utils::isAdvancePrivacy()) return privateWithoutRule();
    const std::int32_t verdict = AdvancePrivacyManager::sharedInstance().saveOptionFrom(kind, extension, content);
    if (verdict == kDropVerdict) return std::nullopt;
    return verdict == kPrivateVerdict;
}

}  // namespace

// Runs inside the capture context.
class ClipController::Capture {
public:
    Capture(ClipController& controller, const platform::PasteboardContents& contents)
        : controller_(controller), contents_(contents) {}

    bool run() {
        if (!contents_.hasItems) {
            controller_.setCurrentClipHash(std::nullopt);
            Config::shared().clearLastClipHash();
            return false;
        }
        lastClip_ = Config::shared().getLastClipHash().getHashValue();
        if (!contents_.files.empty()) return file(contents_.files.front());
        if (contents_.string && !contents_.string->empty()) return text(*contents_.string);
        if (contents_.image) return image(*contents_.image);
        return false;
    }

private:
    bool file(const std::filesystem::path& path) {
        // One descriptor for the tests, the hash, the copy and the zip copy: a path that turns into
        // a FIFO or a device after it was looked at can never block the monitor.
        const auto maxSize = static_cast<std::uint64_t>(HistoryLimits::maxFileSize());
        const auto source = SourceFile::open(path.string(), maxSize);
        if (!source) return false;
        const auto hash = source->md5();
        if (!hash) return false;

        std::string extension = path.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        if (extension.empty()) extension = kNoExtension;

        const auto secret = privacyOf("file", extension, path.string(), &Utils::isFileAsSecert);
        if (!secret) return false;
        if (isKnown(*hash)) return false;

        const std::string name = path.filename().string();
        // From the write to the row: a deletion of this hash's files cannot fall in between.
        const ContentFileLock writing(*hash);
        HistoryModel record;
        record.set_content(name);
        record.set_file_name(name);
        record.set_file_hash(*hash);
        record.set_type("file_" + extension + "+zip+enc");
        ClipFileManager::sharedInstance().saveClipFile(*source, record);
        record.set_local_file_ok(1);
        record.set_secert(*secret ? 1 : 0);
        return hasContentFile(record) && finish(record);
    }

    bool text(const std::string& text) {
        if (controller_.skipOnce(text)) return false;
        if (isTooLarge(text)) return false;
        const auto secret = privacyOf("text", "", text, [&text] { return Utils::isSecret(text); });
        if (!secret) return false;
        // Every byte: two texts that differ only after a NUL character are two clips.
        const std::string hash = md5Data(text.data(), text.size());
        if (isKnown(hash)) return false;

        const ContentFileLock writing(hash);
        HistoryModel record;
        record.set_content(stringToContent(text));
        record.set_type(Utils::typeFromString(text) + "+enc");
        record.set_file_hash(hash);
        record.set_local_file_ok(1);
        record.set_secert(*secret ? 1 : 0);
        ClipFileManager::sharedInstance().saveClipContent(toBytes(text), record);
        if (!hasContentFile(record)) return false;
        IndexManager::sharedInstance().addIndex(hash);
        return finish(record);
    }

    bool image(const platform::PasteboardImage& image) {
        const auto tiff = capturedImageTiff(image);
        if (!tiff) return false;
        // Our own copies of a stored image carry its hash, which names the clip without hashing the
        // TIFF bytes. Any other program may offer a hash too: it names nothing but a stored image.
        const bool offersStoredImage =
            contents_.hash && isClipHash(*contents_.hash) && DBKeeper::isImageClip(*contents_.hash);
        const std::string hash = offersStoredImage ? *contents_.hash : md5Data(*tiff);
        if (isKnown(hash)) return false;
        const auto secret = privacyOf("image", "data", "image data", &Utils::isImageAsSecert);
        if (!secret) return false;

        auto thumbnail = imageBase64StringFromData(*tiff);
        const ContentFileLock writing(hash);
        HistoryModel record;
        record.set_content(std::move(thumbnail));
        record.set_type("image_data+zip+enc");
        record.set_file_hash(hash);
        record.set_local_file_ok(1);
        record.set_secert(*secret ? 1 : 0);
        ClipFileManager::sharedInstance().saveClipContent(*tiff, record);
        return hasContentFile(record) && finish(record);
    }

    // A text is held to the limit of files: before the privacy rule and the hash read all of it.
    static bool isTooLarge(const std::string& text) {
        const auto limit = static_cast<std::uint64_t>(HistoryLimits::maxFileSize());
        if (text.size() <= limit) return false;
        spdlog::warn("Capture: a copied text of {} bytes is over the limit of {} bytes; it is not stored", text.size(),
                     limit);
        platform::UserNotifier::shared().notify(
            {"文本过大，未记录", fmt::format("复制的文本大于 {} MB，没有存入剪贴板历史。", limit / (1024 * 1024)), {}});
        return true;
    }

    // The duplicate checks: the current clip is refused as it stands; the last captured or the
    // newest stored clip is only recognised.
    bool isKnown(const std::string& hash) {
        if (controller_.currentClipHash() == hash) return true;
        if (lastClip_ == hash || DBKeeper::isLatestClip(hash)) {
            controller_.setCurrentClipHash(hash);
            return true;
        }
        return false;
    }

    // A clip whose content file could not be written is not stored: it would be an empty clip.
    static bool hasContentFile(const HistoryModel& record) {
        if (ClipFileManager::sharedInstance().isHistoryFileExist(record)) return true;
        spdlog::error("Capture: the content file of a new clip could not be written; the copy is not stored");
        return false;
    }

    bool finish(HistoryModel& record) {
        const std::string hash = *record.file_hash();
        controller_.setCurrentClipHash(hash);
        Config::shared().setLastClipHashWithHashValue(hash, record.timestamp().value_or(0));
        if (record.isExist()) {
            DBKeeper::setLocalFileOkWithHash(hash);
        } else {
            record.save();
        }
        DBKeeper::updateTimestamp(nowSeconds(), hash);
        record.increase_change_count();
        HistoryService::sharedInstance().process();
        return true;
    }

    ClipController& controller_;
    const platform::PasteboardContents& contents_;
    std::optional<std::string> lastClip_;
};

bool ClipController::captureLocked(const platform::PasteboardContents& contents) {
    const bool captured = Capture(*this, contents).run();
    releaseFreedMemoryAfter(
        std::max(contents.string ? contents.string->size() : 0, contents.image ? contents.image->data.size() : 0));
    return captured;
}

}  // namespace tessaly
