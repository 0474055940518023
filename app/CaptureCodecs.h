#pragma once

#include "app/RichText.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace tarnwick {

// The readers, writers and renderers that capture hands copied content to,
// in one place. All of them take outside data and are safe off the GUI thread.
class CaptureCodecs {
public:
    static std::optional<RichText> readRtf(const QByteArray& rtf);
    static QByteArray writeRtf(const RichText& text);
    static std::optional<RichText> readHtml(const QByteArray& html);

    static std::optional<QImage> decodeImage(const QByteArray& data);
    // Fitted into 512 x 512 and encoded; none when encoding fails.
    static std::optional<QByteArray> thumbnail(const QImage& image, bool jpeg);
    static std::optional<QImage> pdfFirstPage(const QByteArray& pdf);
    static std::optional<QImage> renderSvg(const QByteArray& svg);
    static std::optional<QByteArray> removingFontFamilyAttributes(const QByteArray& svg);

    // A whole regular file of at most `limit` bytes; none for anything else
    // (missing, a FIFO, a device, a folder, too large, unreadable).
    static std::optional<QByteArray> readFile(const QString& path, qint64 limit);
};

} // namespace tarnwick
