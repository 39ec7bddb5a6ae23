#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;
class QPlainTextEdit;

namespace tessaly::search {

// An image, fitted into the view with its aspect kept; empty when the file gives no image. The
// file is decoded on the thumbnails' worker at the view's size (again when the view grows), so a
// large image never holds up the GUI thread.
class PreviewImageView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewImageView(QWidget* parent = nullptr);
    void loadFile(const QString& path);
    // The decoded image; null until it arrives.
    const QImage& image() const { return image_; }

signals:
    // The decode of the file is done: whether it gave an image.
    void loaded(bool decoded);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void decodeAtViewSize();

    QString path_;
    QImage image_;
    QSize requested_;
    std::uint64_t generation_ = 0;  // an image that arrives for an older file or size is dropped
};

// A file clip: its icon, name, type and size above what can be shown of it: an image file as
// the image, a text file's first 64 KB as text.
class PreviewFileCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTextPreviewBytes = 64 * 1024;

    explicit PreviewFileCard(QWidget* parent = nullptr);
    void loadFile(const QString& path);
    QString name() const;
    QString typeText() const;
    QString sizeText() const;
    PreviewImageView* imageView() const { return image_; }
    QPlainTextEdit* textView() const { return text_; }

    static QString sizeText(qint64 bytes);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_;
    QLabel* name_;
    QLabel* type_;
    QLabel* size_;
    PreviewImageView* image_;
    QPlainTextEdit* text_;
};

}  // namespace tessaly::search
