/*
 * Tests decoding, size fitting, thumbnails and encoding of images on pictures made in memory.
 * gradient() draws a picture whose colours tell positions apart, encoded() turns it into file
 * bytes, and pngHeader() builds a header that claims a size without having the pixels. The decoder
 * is given good, broken and oversized data, and encoded results are decoded again to check their
 * size and colours.
 */
#include "app/ImageConversion.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <gtest/gtest.h>

using tarnwick::ImageConversion;

namespace {

// Red rises from left to right and green from top to bottom, so a colour tells where a pixel lies.
// Dividing by the full width keeps the last column just under 255: for width 512 and x = 511, red
// is 511 * 255 / 512 = 254.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 255 / width, y * 255 / height, 128);
    }
    return image;
}

// A failed write is reported as a test failure, but the function still returns whatever reached
// the buffer.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, format).write(image)) << format;
    return data;
}

// The CRC-32 that PNG chunks use: it starts with all ones, takes the lowest bit first and is
// inverted at the end. The term 0u - (crc & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG signature and header chunk claiming the given size, with no pixels.
QByteArray pngHeader(quint32 width, quint32 height)
{
    // The chunk starts with its type name because the checksum covers the type and the fields, but
    // not the length in front of them.
    QByteArray chunk("IHDR");
    // Zero-filled, so the last three bytes, which are the compression, filter and interlace
    // methods, need no assignment.
    char fields[13] = {};
    qToBigEndian(width, fields);
    qToBigEndian(height, fields + 4);
    fields[8] = 8; // bit depth
    fields[9] = 6; // RGBA
    chunk.append(fields, sizeof fields);
    char length[4], crc[4];
    qToBigEndian(quint32(13), length);
    // The checksum is correct, so a refusal of this header cannot be put down to a damaged chunk.
    qToBigEndian(crc32(chunk), crc);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(length, 4) + chunk + QByteArray(crc, 4);
}

TEST(ImageConversion, Decode)
{
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("tiff")) << "the image-formats plugins are missing";
    const QImage picture = gradient(64, 48);
    const QByteArray png = encoded(picture, "png");
    struct Case {
        const char* name;
        QByteArray data;
        QSize size; // empty: must fail
    };
    // The header-only row keeps 40 bytes: 8 of signature, 25 of header chunk and 7 of whatever
    // follows. The two claimed sizes probe different limits: 100000 x 100000 is 10^10 pixels,
    // while a width of 4000000000 does not even fit a signed 32-bit integer.
    const Case cases[] = {
        {"PNG", png, {64, 48}},
        {"JPEG", encoded(picture, "jpeg"), {64, 48}},
        {"TIFF", encoded(picture, "tiff"), {64, 48}},
        {"BMP", encoded(picture, "bmp"), {64, 48}},
        {"truncated PNG", png.left(png.size() / 2), {}},
        {"PNG header only", png.left(40), {}},
        {"PNG claiming 100000 x 100000", pngHeader(100000, 100000), {}},
        {"PNG claiming 4 x 10^9 x 1", pngHeader(4000000000u, 1), {}},
        {"SVG is not a raster image", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", {}},
        {"empty", QByteArray(), {}},
        {"garbage", QByteArray(1000, '\x42'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> image = ImageConversion::decode(c.data);
        // A default QSize is -1 by -1 and counts as empty, which is how {} marks the rows that
        // must fail.
        if (c.size.isEmpty()) {
            EXPECT_FALSE(image.has_value());
        } else {
            ASSERT_TRUE(image.has_value());
            EXPECT_EQ(image->size(), c.size);
        }
    }
    EXPECT_EQ(ImageConversion::decode(png)->pixel(10, 20), picture.pixel(10, 20)) << "PNG is lossless";
    EXPECT_FALSE(ImageConversion::decode(png, 64 * 48 - 1).has_value()) << "one pixel above the limit";
    EXPECT_TRUE(ImageConversion::decode(png, 64 * 48).has_value());
}

TEST(ImageConversion, FittedSize)
{
    struct Case {
        QSizeF size;
        QSize max;
        QSize expected;
    };
    // The smaller of the two ratios scales both sides, and the result is rounded: 300 x 1000 has
    // the factor 512 / 1000, so 153.6 becomes 154. Sizes that are zero, negative or not finite
    // give a default QSize, whereas a huge finite one is still fitted.
    const Case cases[] = {
        {{3840, 2160}, {512, 512}, {512, 288}},
        {{2160, 3840}, {512, 512}, {288, 512}},
        {{600, 600}, {512, 512}, {512, 512}},
        {{612, 792}, {512, 512}, {396, 512}},
        {{300, 1000}, {512, 512}, {154, 512}},
        {{100, 50}, {512, 512}, {100, 50}}, // never enlarged
        {{10000, 1}, {512, 512}, {512, 1}}, // never thinner than a pixel
        {{0.2, 0.2}, {512, 512}, {1, 1}},
        {{0, 10}, {512, 512}, {}},
        {{-5, 10}, {512, 512}, {}},
        {{qQNaN(), 10}, {512, 512}, {}},
        {{qInf(), 10}, {512, 512}, {}},
        {{1e30, 1e30}, {512, 512}, {512, 512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " x " << c.size.height());
        EXPECT_EQ(ImageConversion::fittedSize(c.size, c.max), c.expected);
    }
}

TEST(ImageConversion, Thumbnails)
{
    const QImage big = gradient(3840, 2160);
    const std::optional<QImage> decoded = ImageConversion::decode(encoded(big, "png"));
    ASSERT_TRUE(decoded.has_value());
    for (const auto format : {ImageConversion::Format::Png, ImageConversion::Format::Jpeg}) {
        const std::optional<QByteArray> thumbnail = ImageConversion::thumbnailData(*decoded, format);
        ASSERT_TRUE(thumbnail.has_value());
        EXPECT_TRUE(thumbnail->startsWith(format == ImageConversion::Format::Png ? "\x89PNG" : "\xFF\xD8"));
        const std::optional<QImage> back = ImageConversion::decode(*thumbnail);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->size(), QSize(512, 288));
        // The last pixel of the 512 x 288 thumbnail. Scaled, it shows the far corner of the
        // gradient, where red and green are about 254. Cut from the top left, its red would be
        // only 511 * 255 / 3840 = 33. The bound of 230 leaves room for JPEG losses.
        const QColor corner = back->pixelColor(511, 287);
        EXPECT_GT(corner.red(), 230) << "the picture is scaled, not cropped";
        EXPECT_GT(corner.green(), 230);
    }

    const QImage small = gradient(40, 30);
    EXPECT_EQ(ImageConversion::scaleToMaxSize(small, {512, 512}), small) << "small pictures stay as they are";
    // A null image stays null when scaled, and the encoders answer it with no value instead of
    // empty data.
    EXPECT_TRUE(ImageConversion::scaleToMaxSize(QImage(), {512, 512}).isNull());
    EXPECT_FALSE(ImageConversion::pngData(QImage()).has_value());
    EXPECT_FALSE(ImageConversion::jpegData(QImage()).has_value());
}

TEST(ImageConversion, JpegFlattensTransparencyOnWhite)
{
    QImage clear(20, 20, QImage::Format_ARGB32);
    // Qt::transparent has black as its colour part. JPEG has no alpha channel, so merely dropping
    // it would give a gray value near 0 below, not one above 250.
    clear.fill(Qt::transparent);
    const std::optional<QByteArray> jpeg = ImageConversion::jpegData(clear);
    ASSERT_TRUE(jpeg.has_value());
    const std::optional<QImage> back = ImageConversion::decode(*jpeg);
    ASSERT_TRUE(back.has_value());
    EXPECT_GT(qGray(back->pixel(10, 10)), 250);
}

} // namespace
