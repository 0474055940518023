#pragma once

#include "app/ImageConversion.h"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace tarnwick {

// Draws the first page of a PDF document held in memory. Safe off the GUI
// thread.
class PdfRenderer {
public:
    // The page on white, at its size in points fitted into maxSize. None when
    // the data is not a readable PDF with at least one page (also when it
    // needs a password).
    static std::optional<QImage> renderFirstPage(const QByteArray& pdf,
        QSize maxSize = ImageConversion::kThumbnailSize);
};

} // namespace tarnwick
