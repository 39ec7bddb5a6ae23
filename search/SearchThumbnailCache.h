#pragma once

#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {
class MainQueue;
class SerialQueue;
}  // namespace tessaly::platform

namespace tessaly::search {

// The item cells' thumbnails: image files decoded at the size they are shown (never larger than
// the file), off the GUI thread, kept in memory up to a total of 15,728,640 bytes of pixels.
// Asked for and answered on the GUI thread.
class SearchThumbnailCache {
public:
    static constexpr qsizetype kMaxCost = 15728640;
    using Delivery = std::function<void(const QImage& image)>;

    explicit SearchThumbnailCache(platform::MainQueue& mainQueue);
    ~SearchThumbnailCache();
    SearchThumbnailCache(const SearchThumbnailCache&) = delete;
    SearchThumbnailCache& operator=(const SearchThumbnailCache&) = delete;

    static SearchThumbnailCache& sharedInstance();

    // The thumbnail when it is in memory.
    std::optional<QImage> cached(const std::string& path, QSize size);
    // Decodes on the worker, keeps it, then delivers on the main queue; a file that does not
    // decode delivers a null image (and is not kept).
    void load(const std::string& path, QSize size, Delivery delivery);
    void clearMemory();
    qsizetype totalCost() const { return cache_.totalCost(); }

    // The image at the path, read at most at the size with its proportions kept.
    static QImage decode(const std::string& path, QSize size);

private:
    static QString keyFor(const std::string& path, QSize size);

    platform::MainQueue& mainQueue_;
    std::unique_ptr<platform::SerialQueue> worker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QCache<QString, QImage> cache_{kMaxCost};
};

}  // namespace tessaly::search
