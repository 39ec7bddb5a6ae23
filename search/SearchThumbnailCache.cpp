/*
 * Decodes image files on a serial worker and brings each result back through the main queue, the
 * place where the memory cache is filled. load does not look in the cache itself, so a caller that
 * wants to spare a decode asks cached first. Both build their key from path and size, so one file
 * shown at two sizes takes two entries.
 */
#include "search/SearchThumbnailCache.h"

#include "platform/Queues.h"

#include <QImageReader>

namespace tessaly::search {

SearchThumbnailCache::SearchThumbnailCache(platform::MainQueue& mainQueue)
    : mainQueue_(mainQueue), worker_(std::make_unique<platform::SerialQueue>("search thumbnails")) {}

SearchThumbnailCache::~SearchThumbnailCache() {
    *alive_ = false;
    worker_.reset();  // finishes what it has; its deliveries find the cache gone
}

SearchThumbnailCache& SearchThumbnailCache::sharedInstance() {
    // Never deleted, so the destructor does not run for the shared cache at exit.
    static auto* instance = new SearchThumbnailCache(platform::MainQueue::shared());
    return *instance;
}

QString SearchThumbnailCache::keyFor(const std::string& path, QSize size) {
    return QStringLiteral("%1x%2:").arg(size.width()).arg(size.height()) + QString::fromStdString(path);
}

QImage SearchThumbnailCache::decode(const std::string& path, QSize size) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Only shrinks: 4000x3000 asked for at 200x200 is read at 200x150. A very flat image, 10000x10
    // into 100x100, would come out 0 high, so each side is kept at 1 or more.
    if (full.isValid() && size.isValid() && !size.isEmpty() &&
        (full.width() > size.width() || full.height() > size.height())) {
        reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    return reader.read();
}

std::optional<QImage> SearchThumbnailCache::cached(const std::string& path, QSize size) {
    // The copy shares its pixels with the entry and stays good after the entry is evicted.
    if (const QImage* image = cache_.object(keyFor(path, size))) return *image;
    return std::nullopt;
}

void SearchThumbnailCache::load(const std::string& path, QSize size, Delivery delivery) {
    worker_->async([this, alive = std::weak_ptr<bool>(alive_), path, size, delivery = std::move(delivery)] {
        QImage image = decode(path, size);
        mainQueue_.async([this, alive, path, size, image = std::move(image), delivery] {
            // The lock fails once the cache is gone; the flag covers the time in which the
            // destructor is still running.
            const auto holder = alive.lock();
            if (!holder || !*holder) return;
            if (!image.isNull()) {
                const auto cost = std::max<qsizetype>(1, image.sizeInBytes());
                // QCache owns the copy and drops older entries to make room. An image over the
                // whole limit is still delivered, just not kept.
                if (cost <= kMaxCost) cache_.insert(keyFor(path, size), new QImage(image), cost);
            }
            if (delivery) delivery(image);
        });
    });
}

void SearchThumbnailCache::clearMemory() { cache_.clear(); }

}  // namespace tessaly::search
