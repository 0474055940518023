#pragma once

#include "app/RichText.h"

#include <QByteArray>

#include <optional>

namespace tarnwick {

// Reads copied HTML into RichText: text, bold, italic, underline,
// strikethrough, colours, font families and sizes, links, paragraphs and
// their alignment. Nothing the HTML names is loaded (see
// OfflineTextDocument). Safe to call off the GUI thread.
class HtmlReader {
public:
    static constexpr qsizetype kMaxInputSize = 32 * 1024 * 1024;

    // UTF-8 unless a byte-order mark (or the zero bytes of UTF-16 text) say
    // otherwise. None for empty input and input above kMaxInputSize.
    static std::optional<RichText> read(const QByteArray& html);
    static QString decode(const QByteArray& html);
};

} // namespace tarnwick
