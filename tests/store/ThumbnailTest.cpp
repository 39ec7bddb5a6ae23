/*
 * Checks the thumbnail and resize functions by encoding plain images, running them through the
 * code and decoding the result again. Comparing decoded sizes rather than bytes keeps the tests
 * independent of the JPEG encoder's exact output.
 */
#include "store/files/ImageThumbnail.h"
#include "store/settings/Utils.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// The buffer writes straight into the byte array, which is then copied out. A failed save is
// reported but does not stop the test.
Bytes encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return Bytes(bytes.begin(), bytes.end());
}

QImage filled(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

QImage decodeBase64Jpeg(const std::string& base64) {
    const QByteArray jpeg = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8")) << "a JPEG";
    return QImage::fromData(jpeg);
}

TEST(Thumbnail, SizesFromEveryFormat) {
    struct Case {
        int width, height;
        const char* format;
        int thumbWidth, thumbHeight;
    };
    // The thumbnail fits a box of 120 by 40 with the aspect ratio kept. 400x200 is bound by
    // height, scale 0.2, giving 80x40; 1000x100 is bound by width, scale 0.12, giving 120x12;
    // 30x10 is enlarged four times. 3000x1 would scale to 0.04 pixels of height and is held at 1.
    const Case table[] = {
        {400, 200, "PNG", 80, 40},
        {1000, 100, "PNG", 120, 12},
        {400, 200, "TIFF", 80, 40},
        {400, 200, "JPEG", 80, 40},
        {30, 10, "BMP", 120, 40},
        {20, 40, "PNG", 20, 40},
        // Extreme aspect ratios still give an image of at least one pixel per side.
        {3000, 1, "PNG", 120, 1},
        {1, 3000, "PNG", 1, 40},
    };
    for (const Case& c : table) {
        const auto base64 = imageBase64StringFromData(encode(filled(c.width, c.height), c.format));
        // Has to be an assertion that ends the test, since the lines below dereference the result.
        ASSERT_TRUE(base64) << c.width << "x" << c.height << " " << c.format;
        EXPECT_EQ(base64->find('\n'), std::string::npos);
        const QImage thumbnail = decodeBase64Jpeg(*base64);
        EXPECT_EQ(thumbnail.width(), c.thumbWidth) << c.width << "x" << c.height << " " << c.format;
        EXPECT_EQ(thumbnail.height(), c.thumbHeight) << c.width << "x" << c.height << " " << c.format;
    }
}

TEST(Thumbnail, NotAnImage) {
    EXPECT_FALSE(imageBase64StringFromData(toBytes("plain text, not an image")));
    EXPECT_FALSE(imageBase64StringFromData({}));
}

TEST(Thumbnail, ResizeImageTruncatesToWholePixels) {
    const QImage drawn = QImage::fromData([] {
        // Rounding would turn 7.9 into 8, so a width of 7 proves that the fraction is cut off.
        const Bytes jpeg = Utils::resizeImage(filled(10, 10), 7.9, 3.2);
        return QByteArray(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
    }());
    EXPECT_EQ(drawn.size(), QSize(7, 3));
}

}  // namespace
}  // namespace tessaly
