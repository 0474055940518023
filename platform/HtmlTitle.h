#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarnwick {

// Finds the title of an HTML page in its bytes (or in the first part of
// them): the "og:title" meta (property or name) when it has text, else the
// first <title> element. Comments, scripts, styles and inline SVG are skipped.
class HtmlTitle {
public:
    static constexpr int kDefaultMaxLength = 512;

    // `headerCharset` is the charset of the Content-Type header (may be empty).
    // When `complete` is false the bytes are only the start of the page, so an
    // element counts only when it is closed within them.
    static std::optional<QString> find(const QByteArray& body, const QByteArray& headerCharset, bool complete,
                                       int maxLength = kDefaultMaxLength);

    // Text of the page: a byte-order mark wins, then the header charset, then
    // a <meta> charset, else UTF-8. Unknown charsets count as absent.
    static QString decode(const QByteArray& body, const QByteArray& headerCharset);

    // Character references (named, decimal, hexadecimal) replaced by their text.
    static QString decodeEntities(QStringView text);

    // Entities decoded, control characters dropped, runs of white space made
    // one space, trimmed, cut to `maxLength` UTF-16 units.
    static QString clean(QStringView text, int maxLength = kDefaultMaxLength);

    // "text/html; charset=UTF-8" -> mime type "text/html" and charset "utf-8" (lower case).
    static QByteArray mimeType(const QByteArray& contentType);
    static QByteArray charset(const QByteArray& contentType);
};

} // namespace tarnwick
