#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace tarnwick {

// Decoding, fitting and encoding of pictures, for thumbnails and stored
// images. Decoding is for outside data: its memory is bounded, and data that
// claims a huge size fails instead of being allocated. Safe off the GUI thread.
class ImageConversion {
public:
    static constexpr qint64 kMaxPixels = 100'000'000;
    static constexpr QSize kThumbnailSize{512, 512};
    enum class Format { Png, Jpeg };

    // A raster image (PNG, JPEG, TIFF, GIF, BMP, ...), the format read from
    // the data itself, turned upright by its orientation tag. None when the
    // data does not decode, when the picture has more than maxPixels pixels,
    // and for vector formats, which SvgRenderer draws.
    static std::optional<QImage> decode(const QByteArray& data, qint64 maxPixels = kMaxPixels);

    // The largest size within maxSize with the aspect ratio of size, never
    // larger than size itself and never thinner than one pixel; empty for a
    // size that is empty or not finite.
    static QSize fittedSize(QSizeF size, QSize maxSize);
    // The image fitted into maxSize; an image that fits is returned as it is.
    static QImage scaleToMaxSize(const QImage& image, QSize maxSize);

    static std::optional<QByteArray> pngData(const QImage& image);
    // Transparent areas come out white, as JPEG has no alpha.
    static std::optional<QByteArray> jpegData(const QImage& image);
    static std::optional<QByteArray> encode(const QImage& image, Format format);

    // The image fitted into 512 x 512 and encoded.
    static std::optional<QByteArray> thumbnailData(const QImage& image, Format format);
};

} // namespace tarnwick
