/*
 * Shows a clip's file in the preview, as a lone image or as a card with a heading above an image
 * or a text excerpt. The image view asks the shared thumbnail cache for a picture at its own size;
 * loading and resizing meet in one decode step, whose answer comes back through a callback that
 * first checks it is still wanted. The card picks the lower part by MIME type and hides the image
 * view again when its signal says that no image came.
 */
#include "search/ui/PreviewContentViews.h"

#include "search/SearchThumbnailCache.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringDecoder>

namespace tessaly::search {

PreviewImageView::PreviewImageView(QWidget* parent) : QWidget(parent) {}

void PreviewImageView::loadFile(const QString& path) {
    path_ = path;
    image_ = {};
    // An empty requested size makes the next resize decode, even if the view has no size yet.
    requested_ = {};
    decodeAtViewSize();
    update();
}

void PreviewImageView::resizeEvent(QResizeEvent*) {
    // Only growth in either direction decodes again; shrinking is left to the painter. After a
    // request at 400 x 300, a view of 300 x 200 keeps its image and one of 300 x 301 asks anew.
    if (requested_.isEmpty() || width() > requested_.width() || height() > requested_.height()) decodeAtViewSize();
}

void PreviewImageView::decodeAtViewSize() {
    if (path_.isEmpty() || size().isEmpty()) return;  // laid out later: decoded then
    requested_ = size();
    const std::uint64_t generation = ++generation_;
    auto& cache = SearchThumbnailCache::sharedInstance();
    const std::string path = path_.toStdString();
    // The view may be deleted while the decode runs; this pointer is null then and the callback
    // returns.
    QPointer<PreviewImageView> self(this);
    const auto arrived = [self, generation](const QImage& image) {
        if (!self || self->generation_ != generation) return;
        self->image_ = image;
        self->update();
        emit self->loaded(!image.isNull());
    };
    if (auto image = cache.cached(path, requested_)) {
        // A cached image makes loaded fire before this call returns.
        arrived(*image);
        return;
    }
    cache.load(path, requested_, arrived);
}

void PreviewImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize size = image_.size();
    // Scales down only: 200 x 100 in a 100 x 100 view is drawn 100 x 50, 25 from the top; a
    // smaller image keeps its size.
    if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    painter.drawImage(target, image_);
}

PreviewFileCard::PreviewFileCard(QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      name_(new QLabel(this)),
      type_(new QLabel(this)),
      size_(new QLabel(this)),
      image_(new PreviewImageView(this)),
      text_(new QPlainTextEdit(this)) {
    QFont font = name_->font();
    font.setPixelSize(18);
    font.setBold(true);
    name_->setFont(font);
    for (auto* label : {type_, size_}) label->setStyleSheet(QStringLiteral("color: #666;"));
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    image_->hide();
    text_->hide();
    connect(image_, &PreviewImageView::loaded, this, [this](bool decoded) {
        if (!decoded) image_->hide();
    });
}

QString PreviewFileCard::sizeText(qint64 bytes) {
    // 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives "1.0 MB", the largest unit.
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024 * 1024), 0, 'f', 1);
}

void PreviewFileCard::loadFile(const QString& path) {
    const QFileInfo info(path);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull()) {
        // No icon theme: a sheet with the file's extension on it.
        QPixmap sheet(48, 60);
        sheet.fill(Qt::transparent);
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(0x88, 0x88, 0x88));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(1, 1, 46, 58), 4, 4);
        painter.setPen(QColor(0x33, 0x66, 0xCC));
        QFont font = painter.font();
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        // "markdown" becomes "MARK"; a name without a suffix leaves the sheet blank.
        painter.drawText(sheet.rect(), Qt::AlignCenter, info.suffix().toUpper().left(4));
        icon = QIcon(sheet);
    }
    icon_->setPixmap(icon.pixmap(48, 60));
    name_->setText(info.fileName());
    type_->setText(mime.comment().isEmpty() ? mime.name() : mime.comment());
    size_->setText(sizeText(info.size()));
    // A card used again must not show the previous file's content.
    image_->hide();
    text_->hide();
    // Images are tested first because some, such as SVG, can also inherit text/plain.
    if (mime.name().startsWith(QStringLiteral("image/"))) {
        // Shown while it decodes (it is laid out, so decoded, at its size); hidden when the file
        // gives no image.
        image_->show();
        // Must follow show(): a cached failure hides the view within this call.
        image_->loadFile(path);
    } else if (mime.inherits(QStringLiteral("text/plain"))) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            // The limit may cut a multi-byte character; the decoder holds back its incomplete
            // bytes instead of showing a replacement character.
            text_->setPlainText(decoder.decode(file.read(kTextPreviewBytes)));
            text_->show();
        }
    }
    update();
}

QString PreviewFileCard::name() const { return name_->text(); }
QString PreviewFileCard::typeText() const { return type_->text(); }
QString PreviewFileCard::sizeText() const { return size_->text(); }

void PreviewFileCard::resizeEvent(QResizeEvent*) {
    icon_->setGeometry(16, 16, 48, 60);
    name_->setGeometry(80, 16, width() - 96, 24);
    type_->setGeometry(80, 42, width() - 96, 18);
    size_->setGeometry(80, 60, width() - 96, 18);
    const QRect below(16, 92, width() - 32, height() - 108);
    image_->setGeometry(below);
    text_->setGeometry(below);
}

void PreviewFileCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0, 0, 0, 30));
    painter.setBrush(Qt::white);
    // The half-pixel inset centres the one-pixel outline on whole pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace tessaly::search
