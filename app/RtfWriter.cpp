/*
 * Writes a RichText as one RTF byte string in two passes over its runs. The first pass collects
 * the distinct fonts and colours, because both tables stand ahead of the body. The second writes
 * each run's paragraph style, character formatting and text, and looks the fonts and colours up
 * again through the same two lambdas, so every index it writes is already in the header. Paragraph
 * formatting carries over from run to run and is written on change; character formatting starts
 * afresh with each run.
 */
#include "app/RtfWriter.h"

#include "app/CodePage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace tarnwick {

namespace {

using Rgb = std::array<int, 3>;

// Above any value the reader gives, so that indents it read come back whole.
constexpr int kMaxTwips = 4'000'000;

// Four components give the first three as red, green and blue, two repeat the first as grey; the
// last one is dropped either way. A channel of 0.5 gives lround(127.5) = 128.
std::optional<Rgb> rgbOf(const std::optional<Color>& color)
{
    if (!color)
        return std::nullopt;
    const QList<double> c = color->components();
    auto channel = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    if (c.size() == 4)
        return Rgb{channel(c[0]), channel(c[1]), channel(c[2])};
    if (c.size() == 2)
        return Rgb{channel(c[0]), channel(c[0]), channel(c[0])};
    return std::nullopt; // a pattern has no components
}

void appendNumber(QByteArray& out, const char* word, long long value)
{
    out += word;
    out += QByteArray::number(value);
}

// A point is 20 twips, so 36 points give 720.
int twips(double points)
{
    return int(std::clamp<double>(std::lround(points * 20), -kMaxTwips, kMaxTwips));
}

void appendUnicode(QByteArray& out, char16_t c)
{
    appendNumber(out, "\\u", c > 32767 ? int(c) - 65536 : int(c));
    out += '?';
}

void appendText(QByteArray& out, QStringView text, bool inFontTable = false)
{
    static const char* hex = "0123456789abcdef";
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'\\':
        case u'{':
        case u'}':
            out += '\\';
            out += char(c);
            continue;
        case u'\n':
            // The line feed ends the control word and is not text in RTF; the space after \tab and
            // \line below does the same job.
            out += "\\par\n";
            continue;
        case u'\t':
            out += "\\tab ";
            continue;
        case 0x2028:
            out += "\\line ";
            continue;
        case u';':
            if (inFontTable) {
                appendUnicode(out, c);
                continue;
            }
            break;
        default:
            break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            continue;
        }
        const int byte = CodePage::windows1252Byte(c);
        if (byte >= 0x80) {
            out += "\\'";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            appendUnicode(out, c);
        }
    }
}

void appendParagraph(QByteArray& out, const std::optional<ParagraphStyle>& style)
{
    // \pard resets the paragraph to its defaults, which is why zero values can be left out below
    // and a missing style needs nothing more.
    out += "\\pard";
    if (!style)
        return;
    using Alignment = ParagraphStyle::Alignment;
    switch (style->alignment) {
    case Alignment::Natural: out += "\\qnatural"; break;
    case Alignment::Left: out += "\\ql"; break;
    case Alignment::Right: out += "\\qr"; break;
    case Alignment::Center: out += "\\qc"; break;
    case Alignment::Justified: out += "\\qj"; break;
    }
    const int left = twips(style->headIndent);
    // \fi counts from the left indent, not from the margin. A head indent of 36 points with a
    // first line at 18 gives \li720 and \fi-360, a hanging indent.
    const int first = twips(style->firstLineHeadIndent) - left;
    const int right = twips(-style->tailIndent);
    const int before = twips(style->paragraphSpacingBefore);
    const int after = twips(style->paragraphSpacing);
    if (left)
        appendNumber(out, "\\li", left);
    if (right)
        appendNumber(out, "\\ri", right);
    if (first)
        appendNumber(out, "\\fi", first);
    if (before)
        appendNumber(out, "\\sb", before);
    if (after)
        appendNumber(out, "\\sa", after);
}

// The target is written in quotes; a quote inside it is percent-encoded.
QString escapedUrl(const QString& url)
{
    QString out = url;
    out.replace(u'"', QLatin1String("%22"));
    return out;
}

} // namespace

QByteArray RtfWriter::write(const RichText& text)
{
    std::vector<QString> fonts;
    std::vector<Rgb> colors;
    auto fontIndex = [&](const QString& name) {
        const auto it = std::find(fonts.begin(), fonts.end(), name);
        if (it != fonts.end())
            return int(it - fonts.begin());
        // Appending keeps the indexes already handed out valid; the tables must not be sorted or
        // trimmed later.
        fonts.push_back(name);
        return int(fonts.size() - 1);
    };
    // Entry 0 of the colour table is the automatic colour.
    auto colorIndex = [&](const std::optional<Color>& color) {
        const std::optional<Rgb> rgb = rgbOf(color);
        if (!rgb)
            return 0;
        const auto it = std::find(colors.begin(), colors.end(), *rgb);
        if (it != colors.end())
            return int(it - colors.begin()) + 1;
        colors.push_back(*rgb);
        // After the push the size is already the new colour's index counted from 1, matching the
        // +1 above.
        return int(colors.size());
    };
    // Called for their side effect of filling the tables. Foreground before background fixes the
    // order of the colour table.
    for (const TextRun& run : text.runs()) {
        if (!run.attributes.fontName.isEmpty())
            fontIndex(run.attributes.fontName);
        colorIndex(run.attributes.foregroundColor);
        colorIndex(run.attributes.backgroundColor);
    }

    QByteArray out;
    out.reserve(text.text().size() + 64 * qsizetype(text.runs().size()) + 128);
    out += "{\\rtf1\\ansi\\ansicpg1252\\uc1";
    if (!fonts.empty()) {
        out += "\n{\\fonttbl";
        for (size_t i = 0; i < fonts.size(); ++i) {
            appendNumber(out, "{\\f", qsizetype(i));
            out += "\\fnil\\fcharset0 ";
            appendText(out, fonts[i], true);
            out += ";}";
        }
        out += '}';
    }
    if (!colors.empty()) {
        // The semicolon right after \colortbl closes the empty entry 0, so the first collected
        // colour becomes number 1.
        out += "\n{\\colortbl;";
        for (const Rgb& c : colors) {
            appendNumber(out, "\\red", c[0]);
            appendNumber(out, "\\green", c[1]);
            appendNumber(out, "\\blue", c[2]);
            out += ';';
        }
        out += '}';
    }
    out += '\n';

    std::optional<ParagraphStyle> paragraph;
    qsizetype position = 0;
    for (const TextRun& run : text.runs()) {
        const TextAttributes& a = run.attributes;
        // The run lengths must not add up to more than the text's length, since sliced() requires
        // a range inside the view.
        const QStringView chunk = QStringView(text.text()).sliced(position, run.length);
        position += run.length;
        // Starts as none, so leading runs without a style write no \pard at all.
        if (a.paragraphStyle != paragraph) {
            appendParagraph(out, a.paragraphStyle);
            paragraph = a.paragraphStyle;
        }
        // \plain clears the previous run's character formatting, so only what this run sets has to
        // follow.
        out += "\\plain";
        if (!a.fontName.isEmpty())
            appendNumber(out, "\\f", fontIndex(a.fontName));
        if (a.fontSize > 0)
            appendNumber(out, "\\fs", std::clamp<long>(std::lround(a.fontSize * 2), 1, 3276));
        if (a.bold)
            out += "\\b";
        if (a.italic)
            out += "\\i";
        if (a.underline)
            out += "\\ul";
        if (a.strikethrough)
            out += "\\strike";
        // Index 0, the automatic colour, is what \plain leaves in force, so nothing is written for
        // it.
        if (const int fg = colorIndex(a.foregroundColor))
            appendNumber(out, "\\cf", fg);
        if (const int bg = colorIndex(a.backgroundColor)) {
            appendNumber(out, "\\cb", bg);
            appendNumber(out, "\\highlight", bg);
        }
        // Ends the last control word and is swallowed by the reader. Without it, \b before the
        // text "old" would read as \bold.
        out += ' ';
        if (a.link.isEmpty()) {
            appendText(out, chunk);
        } else {
            // The groups inherit the formatting set just before them, so the link's visible text
            // in \fldrslt keeps the run's look.
            out += "{\\field{\\*\\fldinst{HYPERLINK \"";
            appendText(out, escapedUrl(a.link));
            out += "\"}}{\\fldrslt ";
            appendText(out, chunk);
            out += "}}";
        }
    }
    out += '}';
    return out;
}

} // namespace tarnwick
