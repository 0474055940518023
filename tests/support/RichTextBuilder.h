/*
 * Lets tests write styled text compactly and read it in failure messages. Chained attributes go
 * into spans, and rich() joins the spans into one RichText. The PrintTo overloads stand in
 * namespace tarnwick, beside the types they print, because GoogleTest finds them through
 * argument-dependent lookup.
 */
#pragma once

#include "app/RichText.h"

#include <initializer_list>
#include <ostream>

namespace tarnwick::test {

// Attributes written as a chain: Attrs().bold().font("Times").size(12).
struct Attrs : TextAttributes {
    // The setter hides the inherited field of the same name, so the field must be qualified.
    // Returning Attrs& keeps the chain going.
    Attrs& bold() { TextAttributes::bold = true; return *this; }
    Attrs& italic() { TextAttributes::italic = true; return *this; }
    Attrs& underline() { TextAttributes::underline = true; return *this; }
    Attrs& strike() { strikethrough = true; return *this; }
    Attrs& font(const char* name) { fontName = QString::fromUtf8(name); return *this; }
    Attrs& size(double points) { fontSize = points; return *this; }
    Attrs& fg(const Color& c) { foregroundColor = c; return *this; }
    Attrs& bg(const Color& c) { backgroundColor = c; return *this; }
    Attrs& paragraph(const ParagraphStyle& p) { paragraphStyle = p; return *this; }
    // Starts from a default style and replaces the whole paragraph style, so align() after
    // paragraph() discards what was set there.
    Attrs& align(ParagraphStyle::Alignment a) { ParagraphStyle p; p.alignment = a; paragraphStyle = p; return *this; }
    Attrs& href(const char* url) { link = QString::fromUtf8(url); return *this; }
};

// The constructors are implicit, so a list can mix "plain" with {"bold", Attrs().bold()}. Copying
// an Attrs into the plain TextAttributes loses nothing, since Attrs adds no fields.
struct Span {
    QString text;
    TextAttributes attributes = {};
    Span(const char* utf8, const TextAttributes& a = {}) : text(QString::fromUtf8(utf8)), attributes(a) {}
    Span(const QString& t, const TextAttributes& a = {}) : text(t), attributes(a) {}
};

inline RichText rich(std::initializer_list<Span> spans)
{
    RichText out;
    for (const Span& s : spans)
        out.append(s.text, s.attributes);
    return out;
}

// 0..255 channels, as RTF colour tables give them.
inline Color rgb255(int r, int g, int b)
{
    // The divisor is a double because integer division would turn every channel below 255 into 0;
    // 51 gives 0.2. Values outside 0..255 aren't clamped here.
    return Color::rgb(r / 255.0, g / 255.0, b / 255.0);
}

} // namespace tarnwick::test

namespace tarnwick {

inline void PrintTo(const Color& c, std::ostream* os)
{
    *os << "color(" << int(c.kind());
    for (double v : c.components())
        *os << ' ' << v;
    *os << ')';
}

// Failures show the text and every run's attributes.
inline void PrintTo(const RichText& t, std::ostream* os)
{
    *os << '"' << t.text().toStdString() << '"';
    for (const TextRun& r : t.runs()) {
        // A bold run of length 5 in Times 12 prints as "[5] font=Times size=12 b". Colours,
        // paragraph style and link appear only when set, so a missing "fg=" means that the run has
        // no foreground colour.
        const TextAttributes& a = r.attributes;
        *os << "\n  [" << r.length << "] font=" << a.fontName.toStdString() << " size=" << a.fontSize
            << (a.bold ? " b" : "") << (a.italic ? " i" : "") << (a.underline ? " ul" : "")
            << (a.strikethrough ? " strike" : "");
        if (a.foregroundColor) {
            *os << " fg=";
            PrintTo(*a.foregroundColor, os);
        }
        if (a.backgroundColor) {
            *os << " bg=";
            PrintTo(*a.backgroundColor, os);
        }
        if (a.paragraphStyle)
            *os << " para(align=" << int(a.paragraphStyle->alignment) << " head=" << a.paragraphStyle->headIndent
                << " first=" << a.paragraphStyle->firstLineHeadIndent << " tail=" << a.paragraphStyle->tailIndent
                << " before=" << a.paragraphStyle->paragraphSpacingBefore
                << " after=" << a.paragraphStyle->paragraphSpacing << ')';
        if (!a.link.isEmpty())
            *os << " link=" << a.link.toStdString();
    }
}

} // namespace tarnwick
