#pragma once

#include "app/ImageConversion.h"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace tarnwick {

// Draws SVG documents held in memory. Made for outside files: a document
// that would make the renderer read another file (an <image> that is not a
// data: URL), compressed documents and documents nested deeper than
// kMaxDepth are refused instead of drawn. Safe off the GUI thread.
class SvgRenderer {
public:
    static constexpr int kMaxDepth = 256;

    // The drawing on a transparent background, at its own size fitted into
    // maxSize; a document without a size of its own is drawn at maxSize.
    // None for data that is not an SVG document this renderer draws.
    static std::optional<QImage> render(const QByteArray& svg, QSize maxSize = ImageConversion::kThumbnailSize);

    // The document with every font-family="..." attribute (double quotes,
    // on one line) removed, so that text draws in a font that exists; none
    // when the data is not valid UTF-8.
    static std::optional<QByteArray> removingFontFamilyAttributes(const QByteArray& svg);
};

} // namespace tarnwick
