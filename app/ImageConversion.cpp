/*
 * Converts between encoded bytes and QImage, and shrinks pictures. Decoding checks the pixel limit
 * twice, on the size the data claims before the pixels are read and again on the result. A
 * thumbnail goes through scaleToMaxSize, which takes its target from fittedSize, and then through
 * encode. A null image passes through these steps and comes out as nullopt.
 */
#include "app/ImageConversion.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

// Room for a picture of maxPixels at up to 4 bytes per pixel.
int allocationLimitMiB(qint64 maxPixels)
{
    // For 100,000,000 pixels, 400,000,000 bytes are 381 whole MiB, and plus 1 makes 382. The
    // result must not be 0, which QImageReader takes as no limit at all.
    const qint64 bytes = maxPixels * 4;
    return int(std::clamp<qint64>(bytes / (1024 * 1024) + 1, 1, std::numeric_limits<int>::max()));
}

bool isVectorFormat(const QByteArray& format)
{
    return format == "svg" || format == "svgz" || format == "pdf";
}

std::optional<QByteArray> write(const QImage& image, const char* format)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return std::nullopt;
    return data;
}

} // namespace

std::optional<QImage> ImageConversion::decode(const QByteArray& data, qint64 maxPixels)
{
    if (data.isEmpty() || maxPixels <= 0)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Asked before the read, so vector data is turned away without being rendered.
    const QByteArray format = reader.format();
    if (format.isEmpty() || isVectorFormat(format))
        return std::nullopt;
    reader.setAllocationLimit(allocationLimitMiB(maxPixels));
    reader.setAutoTransform(true);
    const QSize claimed = reader.size();
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > maxPixels)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    // Not every format tells its size up front; when the claimed size is invalid, the pixel count
    // is first checked here.
    if (qint64(image.width()) * image.height() > maxPixels)
        return std::nullopt;
    return image;
}

QSize ImageConversion::fittedSize(QSizeF size, QSize maxSize)
{
    const double w = size.width();
    const double h = size.height();
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h) || maxSize.isEmpty())
        return {};
    // The 1.0 forbids enlarging. 2000 x 1000 into 512 x 512 scales by 0.256 to 512 x 256. 10000 x
    // 4 scales by 0.0512, and its height of about 0.2 rounds to 0 and is raised to 1.
    const double scale = std::min({1.0, maxSize.width() / w, maxSize.height() / h});
    const auto fit = [](double v, int limit) { return int(std::clamp<double>(std::round(v), 1, limit)); };
    return {fit(w * scale, maxSize.width()), fit(h * scale, maxSize.height())};
}

QImage ImageConversion::scaleToMaxSize(const QImage& image, QSize maxSize)
{
    if (image.isNull() || (image.width() <= maxSize.width() && image.height() <= maxSize.height()))
        return image;
    const QSize target = fittedSize(image.size(), maxSize);
    if (target.isEmpty())
        return {};
    // The target already has the picture's ratio, up to rounding, so it is taken exactly.
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QByteArray> ImageConversion::pngData(const QImage& image)
{
    return write(image, "png");
}

std::optional<QByteArray> ImageConversion::jpegData(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    if (!image.hasAlphaChannel())
        return write(image, "jpeg");
    // The white must be in place before the picture is blended over it, and the painter must end
    // before the result is encoded.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return write(flat, "jpeg");
}

std::optional<QByteArray> ImageConversion::encode(const QImage& image, Format format)
{
    return format == Format::Jpeg ? jpegData(image) : pngData(image);
}

std::optional<QByteArray> ImageConversion::thumbnailData(const QImage& image, Format format)
{
    return encode(scaleToMaxSize(image, kThumbnailSize), format);
}

} // namespace tarnwick
