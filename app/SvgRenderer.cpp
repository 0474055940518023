/*
 * Draws an SVG held in memory into an image and, separately, cuts font-family attributes out of
 * its source. render() walks the whole document with an XML reader first, and hands the bytes to
 * the SVG renderer only if that walk finds nothing to refuse. The two functions do not call each
 * other; the removal is a plain text scan that gives new bytes.
 */
#include "app/SvgRenderer.h"

#include <QPainter>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <QXmlStreamReader>

namespace tarnwick {

namespace {

bool isLineTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

bool referencesOutside(const QXmlStreamAttributes& attributes)
{
    for (const QXmlStreamAttribute& a : attributes) {
        // name() is the local name, so xlink:href matches as well as href. Anything but a data:
        // URL counts as outside, even an empty value or a "#id" reference.
        if (a.name() == QLatin1String("href")
            && !a.value().trimmed().startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Well-formed, shallow enough, and drawable without reading anything else.
bool isSelfContained(const QByteArray& svg)
{
    QXmlStreamReader xml(svg);
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // The root is depth 1, so 256 nested elements pass and the 257th is refused.
            if (++depth > SvgRenderer::kMaxDepth)
                return false;
            if ((xml.name() == QLatin1String("image") || xml.name() == QLatin1String("feImage"))
                && referencesOutside(xml.attributes()))
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // atEnd() also turns true on a parse error, so malformed or truncated data leaves the loop and
    // is told apart here.
    return !xml.hasError();
}

} // namespace

std::optional<QImage> SvgRenderer::render(const QByteArray& svg, QSize maxSize)
{
    if (svg.isEmpty() || maxSize.isEmpty())
        return std::nullopt;
    if (svg.startsWith("\x1f\x8b")) // compressed: its size is unknown until inflated
        return std::nullopt;
    if (!isSelfContained(svg))
        return std::nullopt;
    QSvgRenderer renderer;
    if (!renderer.load(svg) || !renderer.isValid())
        return std::nullopt;
    QSize size = ImageConversion::fittedSize(renderer.defaultSize(), maxSize);
    if (size.isEmpty())
        size = maxSize;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    // A new QImage has uninitialised pixels, which would show through wherever the drawing leaves
    // gaps.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // The image is moved out by the return while the painter still exists, so painting has to end
    // first.
    painter.end();
    return image;
}

std::optional<QByteArray> SvgRenderer::removingFontFamilyAttributes(const QByteArray& svg)
{
    // Stateless makes a sequence cut off at the end of the data an error instead of a remainder
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(svg);
    if (decoder.hasError())
        return std::nullopt;

    // By hand rather than with a lazy regular expression, which would be
    // quadratic on a long line of openings without a closing quote.
    static const QLatin1String opening("font-family=\"");
    QString out;
    out.reserve(text.size());
    qsizetype position = 0;
    while (true) {
        const qsizetype start = text.indexOf(opening, position);
        if (start < 0)
            break;
        qsizetype end = start + opening.size();
        while (end < text.size() && text[end] != u'"' && !isLineTerminator(text[end]))
            ++end;
        if (end < text.size() && text[end] == u'"') {
            // Copies what precedes the attribute and resumes after its closing quote: a
            // font-family="A" b becomes a, two spaces, b.
            out += QStringView(text).sliced(position, start - position);
            position = end + 1;
        } else {
            // No closing quote on this line: no opening on it can match.
            out += QStringView(text).sliced(position, end - position);
            // Resuming at the line's end, not just after the opening, keeps the scan linear.
            position = end;
        }
    }
    out += QStringView(text).sliced(position);
    return out.toUtf8();
}

} // namespace tarnwick
