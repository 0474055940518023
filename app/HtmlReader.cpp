/*
 * Turns HTML bytes into runs of styled text. The bytes are decoded to a string, a text document
 * parses it, and the reader walks the document's blocks and their fragments in order, appending
 * the text of each fragment and a newline between blocks. The helpers translate Qt formats into
 * RichText's attributes. For colours, sizes, families and alignment they test whether the property
 * is present, so that what the HTML leaves unset stays unset instead of taking a Qt default.
 */
#include "app/HtmlReader.h"

#include "app/OfflineTextDocument.h"

#include <QFont>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCharFormat>

#include <algorithm>
#include <array>

namespace tarnwick {

namespace {

// Size steps of the HTML importer's relative sizes (<h1>, <font size>),
// applied to a 12 point base.
constexpr double kBasePointSize = 12;
// Indexed by the importer's adjustment plus 2, so adjustment 0 is the step 1.0, the plain 12
// points.
constexpr std::array<double, 7> kSizeSteps = {0.7, 0.8, 1.0, 1.2, 1.5, 2.0, 2.4};

// None when the property is absent, and also when it is there but its brush paints nothing.
std::optional<Color> colorOf(const QTextFormat& format, int property)
{
    if (!format.hasProperty(property))
        return std::nullopt;
    const QBrush brush = format.brushProperty(property);
    if (brush.style() == Qt::NoBrush || !brush.color().isValid())
        return std::nullopt;
    return Color::fromQColor(brush.color());
}

// The first size found wins: points, then pixels, then a relative step. Pixels count as 96 to the
// inch, so 16 pixels give 12 points. An adjustment of 3 picks step 5, which is 12 * 2.0 = 24
// points. A result of 0 means that the format names no size.
double pointSizeOf(const QTextCharFormat& format)
{
    if (format.hasProperty(QTextFormat::FontPointSize))
        return format.fontPointSize();
    if (format.hasProperty(QTextFormat::FontPixelSize))
        return format.intProperty(QTextFormat::FontPixelSize) * 0.75;
    if (format.hasProperty(QTextFormat::FontSizeAdjustment)) {
        const int step = std::clamp(format.intProperty(QTextFormat::FontSizeAdjustment) + 2, 0, 6);
        return kBasePointSize * kSizeSteps[size_t(step)];
    }
    return 0;
}

QString familyOf(const QTextCharFormat& format)
{
    if (format.hasProperty(QTextFormat::FontFamilies)) {
        const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
        if (!families.isEmpty())
            return families.first();
    }
    return {};
}

TextAttributes attributesOf(const QTextCharFormat& format, const std::optional<ParagraphStyle>& paragraph)
{
    TextAttributes a;
    a.fontName = familyOf(format);
    a.fontSize = pointSizeOf(format);
    // A weight of 600 or more counts as bold; medium, 500, does not.
    a.bold = format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= QFont::DemiBold;
    a.italic = format.fontItalic();
    a.underline = format.fontUnderline();
    a.strikethrough = format.fontStrikeOut();
    a.foregroundColor = colorOf(format, QTextFormat::ForegroundBrush);
    a.backgroundColor = colorOf(format, QTextFormat::BackgroundBrush);
    if (format.isAnchor()) {
        const QString href = format.anchorHref();
        if (!href.isEmpty())
            a.link = href;
    }
    a.paragraphStyle = paragraph;
    return a;
}

std::optional<ParagraphStyle> paragraphOf(const QTextBlockFormat& format)
{
    if (!format.hasProperty(QTextFormat::BlockAlignment))
        return std::nullopt;
    ParagraphStyle style;
    const Qt::Alignment alignment = format.alignment() & Qt::AlignHorizontal_Mask;
    if (alignment & Qt::AlignHCenter)
        style.alignment = ParagraphStyle::Alignment::Center;
    else if (alignment & Qt::AlignJustify)
        style.alignment = ParagraphStyle::Alignment::Justified;
    else if (alignment & Qt::AlignRight)
        style.alignment = ParagraphStyle::Alignment::Right;
    else if (alignment & Qt::AlignLeft)
        style.alignment = ParagraphStyle::Alignment::Left;
    return style;
}

} // namespace

// A byte-order mark decides first. Without one, a zero beside the first character shows UTF-16:
// the bytes 3C 00 are '<' in little-endian order, 00 3C in big-endian. The size tests keep the
// indexing in range for data of 0 or 1 bytes.
QString HtmlReader::decode(const QByteArray& html)
{
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    if (const auto fromBom = QStringConverter::encodingForData(html))
        encoding = *fromBom;
    else if (html.size() >= 2 && html[0] != 0 && html[1] == 0)
        encoding = QStringConverter::Utf16LE;
    else if (html.size() >= 2 && html[0] == 0 && html[1] != 0)
        encoding = QStringConverter::Utf16BE;
    QStringDecoder decoder(encoding); // skips a byte-order mark
    return decoder.decode(html);
}

std::optional<RichText> HtmlReader::read(const QByteArray& html)
{
    if (html.isEmpty() || html.size() > kMaxInputSize)
        return std::nullopt;
    OfflineTextDocument document;
    document.setHtml(decode(html));

    RichText out;
    TextAttributes last; // the paragraph's end takes the look of its last character
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The newline goes before each block but the first, so two paragraphs a and b are joined
        // by one newline and none follows b. The link is cleared first, or a link that ends a
        // paragraph would run on over the break.
        if (block != document.begin()) {
            last.link.clear();
            out.append(QStringLiteral("\n"), last);
        }
        const std::optional<ParagraphStyle> paragraph = paragraphOf(block.blockFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QString text = fragment.text();
            text.remove(QChar::ObjectReplacementCharacter); // images and other objects
            last = attributesOf(fragment.charFormat(), paragraph);
            out.append(text, last);
        }
    }
    return out;
}

} // namespace tarnwick
