#pragma once

#include "app/RichText.h"

#include <QByteArray>

#include <optional>

namespace tarnwick {

// Reads RTF into RichText: text, fonts and sizes, bold, italic, underline,
// strikethrough, colours, paragraph alignment and indents, links, \u and \'hh
// characters in the document's or the font's code page. Made for outside
// input: any bytes give an answer in time linear in their length, with bounded
// nesting and output; what it does not understand is skipped.
class RtfReader {
public:
    struct Limits {
        int maxDepth = 200; // groups nested deeper are skipped whole
        qsizetype maxTextLength = 16 * 1024 * 1024; // UTF-16 code units; the rest is dropped
    };

    // None when the data does not begin as an RTF document ("{\rtf" after
    // optional white space).
    static std::optional<RichText> read(const QByteArray& rtf);
    static std::optional<RichText> read(const QByteArray& rtf, const Limits& limits);
};

} // namespace tarnwick
