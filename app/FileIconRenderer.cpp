/*
 * Turns a file name into the PNG bytes of an icon. The name's extension gives a MIME type, the
 * type gives a theme icon, and a drawn sheet steps in when the theme yields no picture. The
 * fallbacks hang on null checks, so their order is the order of preference.
 */
#include "app/FileIconRenderer.h"

#include "app/ImageConversion.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarnwick {

namespace {

// A sheet with a folded corner.
QImage genericIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // All measures are fractions of the size: at 128 the sheet spans 25.6 to 102.4 across and
    // 10.24 to 117.76 down, with a fold of 23.04 and a pen 2 wide.
    const qreal left = size * 0.2, right = size * 0.8, top = size * 0.08, bottom = size * 0.92, fold = size * 0.18;
    QPainterPath sheet;
    sheet.moveTo(left, top);
    sheet.lineTo(right - fold, top);
    sheet.lineTo(right, top + fold);
    sheet.lineTo(right, bottom);
    sheet.lineTo(left, bottom);
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), std::max(1.0, size / 64.0)));
    painter.setBrush(Qt::white);
    painter.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(right - fold, top);
    corner.lineTo(right - fold, top + fold);
    corner.lineTo(right, top + fold);
    painter.setBrush(QColor(0xDD, 0xDD, 0xDD));
    painter.drawPath(corner);
    painter.end();
    return image;
}

} // namespace

std::optional<QByteArray> FileIconRenderer::iconPng(const QString& fileName, int size)
{
    // A size of 0 becomes 1 and 1000 becomes 512, so there is always something to draw on.
    size = std::clamp(size, 1, ImageConversion::kThumbnailSize.width());
    // By name only: reading the content could block on a FIFO or a device.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    QImage image;
    if (!icon.isNull()) {
        // A theme may hold only smaller pictures, so the size that came back is compared with the
        // one asked for.
        image = icon.pixmap(QSize(size, size)).toImage();
        if (!image.isNull() && image.size() != QSize(size, size))
            image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (image.isNull())
        image = genericIcon(size);
    return ImageConversion::pngData(image);
}

} // namespace tarnwick
