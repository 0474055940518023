/*
 * Checks the RTF reader and writer against each other and against fixed expectations. The table
 * from readings() serves twice: its sources are read and compared with the expected texts, and
 * those texts are later written and read back. Other tests cover input that is not RTF, input that
 * is damaged, and the limits on text length and group depth. A last test fixes the writer's exact
 * bytes.
 */
#include "app/RtfReader.h"
#include "app/RtfWriter.h"
#include "tests/support/RichTextBuilder.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::Attrs;
using tarnwick::test::rgb255;
using tarnwick::test::rich;

namespace {

using Alignment = ParagraphStyle::Alignment;

// Adds the header and the closing brace, so a body must balance its own braces. The header names
// font 0 as default, which has an effect only when the body brings a font table.
QByteArray doc(const char* body)
{
    return QByteArray("{\\rtf1\\ansi\\deff0") + body + '}';
}

// Font 0 is Helvetica, so text in doc() without a font command is expected in Helvetica once this
// table is present.
const char* kFonts = "{\\fonttbl{\\f0\\fswiss\\fcharset0 Helvetica;}{\\f1\\froman Times New Roman;}}";
// The lone semicolon at the start is entry 0, the automatic colour. Red is therefore \cf1 and the
// blue is \cf2.
const char* kColors = "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}";

// One row of the table: the name labels failures, the source goes to the reader, and the expected
// text also serves the writer test.
struct Reading {
    const char* name;
    QByteArray rtf;
    RichText expected;
};

// A row added here also becomes a writer test, since ReadsBackEqual writes each expected text. Its
// attributes must therefore be ones that survive a round trip.
std::vector<Reading> readings()
{
    const Attrs helvetica = Attrs().font("Helvetica");
    ParagraphStyle indented;
    indented.alignment = Alignment::Left;
    // RTF measures lengths in twips, twenty to a point, so \li720 is 36 points.
    indented.headIndent = 36;
    // \fi is relative to the left indent in RTF but the first line indent here is counted from the
    // margin: 720 + 360 twips make 54 points.
    indented.firstLineHeadIndent = 54;
    // \ri360 is 18 points, held as a negative number.
    indented.tailIndent = -18;
    indented.paragraphSpacingBefore = 6;
    indented.paragraphSpacing = 12;
    const Color red = rgb255(255, 0, 0);
    const Color blue = rgb255(0, 128, 255);
    return {
        {"plain text, line ends in the source ignored", "{\\rtf1 Hello,\r\n world}", rich({{"Hello, world"}})},
        {"leading white space before the header", "  \n{\\rtf1 x}", rich({{"x"}})},
        {"default font from \\deff", doc(kFonts) + "", RichText()},
        {"fonts, sizes and styles",
            doc(QByteArray(kFonts) + "\\f0\\fs24 A\\b B\\i C\\b0\\i0\\ul D\\ulnone\\strike E\\strike0\\f1\\fs21 F"),
            rich({{"A", Attrs(helvetica).size(12)}, {"B", Attrs(helvetica).size(12).bold()},
                {"C", Attrs(helvetica).size(12).bold().italic()}, {"D", Attrs(helvetica).size(12).underline()},
                {"E", Attrs(helvetica).size(12).strike()}, {"F", Attrs().font("Times New Roman").size(10.5)}})},
        {"underline variants and \\ulc that is only a colour",
            "{\\rtf1 \\uldb a\\ul0 b\\ulwave c\\ulnone\\ulc1 d}",
            rich({{"a", Attrs().underline()}, {"b"}, {"c", Attrs().underline()}, {"d"}})},
        {"colours: text, background in three spellings, entry 0 is automatic",
            doc(QByteArray(kColors) + "\\cf1 a\\cf2\\cb1 b\\cb0\\highlight2 c\\highlight0\\chcbpat1 d\\cf0\\chcbpat0 e\\cf9 f"),
            rich({{"a", Attrs().fg(red)}, {"b", Attrs().fg(blue).bg(red)}, {"c", Attrs().fg(blue).bg(blue)},
                {"d", Attrs().fg(blue).bg(red)}, {"e"}, {"f"}})},
        {"colour table without an automatic entry",
            "{\\rtf1{\\colortbl\\red0\\green0\\blue255;}\\cf0 x}", rich({{"x", Attrs().fg(rgb255(0, 0, 255))}})},
        {"paragraphs: \\par, alignment, indents, \\pard resets",
            "{\\rtf1 one\\par\\qc two\\par\\pard three\\par\\ql\\li720\\fi360\\ri360\\sb120\\sa240 four}",
            rich({{"one\n"}, {"two\n", Attrs().align(Alignment::Center)}, {"three\n"},
                {"four", Attrs().paragraph(indented)}})},
        {"right, justified and natural alignment",
            "{\\rtf1\\qr r\\par\\pard\\qj j\\par\\pard\\qnatural n}",
            rich({{"r\n", Attrs().align(Alignment::Right)}, {"j\n", Attrs().align(Alignment::Justified)},
                {"n", Attrs().align(Alignment::Natural)}})},
        {"nested groups restore the outer state",
            "{\\rtf1 a{\\b b{\\i c}d}e}",
            rich({{"a"}, {"b", Attrs().bold()}, {"c", Attrs().bold().italic()}, {"d", Attrs().bold()}, {"e"}})},
        {"\\u with the default one-character fallback", "{\\rtf1 caf\\u233?s \\u8364? end}", rich({{"cafés € end"}})},
        {"\\uc0 and \\uc2 with \\'hh fallbacks",
            "{\\rtf1\\uc0 \\u233 a{\\uc2\\u8364\\'80\\'80 b}\\u233 c}", rich({{"éa€ béc"}})},
        {"a fallback never crosses a group", "{\\rtf1\\uc3\\u233{x}y}", rich({{"éxy"}})},
        {"a control word counts as one fallback character", "{\\rtf1\\u233\\foo x}", rich({{"éx"}})},
        {"negative \\u values and surrogate pairs", "{\\rtf1\\u-10179?\\u-8704? \\u-4064?}",
            rich({{QString::fromUtf8("😀 ") + QChar(0xF020)}})},
        {"a lone surrogate becomes the replacement character", "{\\rtf1 a\\u-10179?b}",
            rich({{QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("b")}})},
        {"\\'hh in code page 1252 by default", "{\\rtf1\\ansi caf\\'e9 \\'80\\'93}", rich({{"café €“"}})},
        {"\\ansicpg1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", rich({{"При"}})},
        {"code page of the font's charset",
            "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}{\\f2\\fcharset128 MS Gothic;}}"
            "\\f0\\'e9\\f1\\'e9\\f2\\'82\\'a0}",
            rich({{"é", Attrs().font("Arial")}, {"й", Attrs().font("Arial Cyr")}, {"あ", Attrs().font("MS Gothic")}})},
        {"raw 8-bit bytes go through the code page too", "{\\rtf1\\ansi caf\xe9}", rich({{"café"}})},
        {"UTF-8 code page", "{\\rtf1\\ansi\\ansicpg65001 caf\\'c3\\'a9 \xe2\x82\xac}", rich({{"café €"}})},
        {"unknown code page: valid UTF-8 is read as UTF-8", "{\\rtf1\\ansicpg4242 \\'c3\\'a9}", rich({{"é"}})},
        {"unknown code page: other bytes as 1252", "{\\rtf1\\ansicpg4242 \\'e9\\'80}", rich({{"é€"}})},
        {"escaped and named characters",
            "{\\rtf1 a\\{b\\}c\\\\d\\tab e\\line f\\~g\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\_h\\-i}",
            rich({{QString::fromUtf8("a{b}c\\d\te") + QChar(0x2028) +
                QString::fromUtf8("f\u00a0g—–•‘’“”\u2011hi")}})},
        {"a literal tab is a tab; other control bytes are dropped", "{\\rtf1 a\tb\x01\x7f c}",
            rich({{QStringLiteral("a\tb\x7f c")}})},
        {"skipped destinations",
            "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}{\\*\\generator G;}"
            "{\\*\\expandedcolortbl;;}{\\*\\unknowndest {nested} text}a{\\pict\\pngblip 89504e47}b"
            "{\\header H}{\\footnote F}{\\*\\bkmkstart m}c}",
            rich({{"abc"}})},
        {"\\bin data with braces inside a skipped picture", "{\\rtf1 a{\\pict\\bin6 }}{{{x}b}",
            rich({{"ab"}})},
        {"unknown control words and symbols are skipped", "{\\rtf1\\foo\\barbaz-12 a\\| b\\:c}", rich({{"a bc"}})},
        {"hidden text", "{\\rtf1 a{\\v hidden}b\\v c\\v0 d}", rich({{"abd"}})},
        {"\\plain resets character formatting to the default font",
            doc(QByteArray(kFonts) + QByteArray(kColors) + "\\f1\\b\\i\\ul\\cf1\\fs40 a\\plain b"),
            rich({{"a", Attrs().font("Times New Roman").bold().italic().underline().fg(red).size(20)},
                {"b", Attrs(helvetica)}})},
        {"font table without braces around entries, with a \\'hh name",
            "{\\rtf1{\\fonttbl\\f0\\fnil Courier;\\f1\\fnil Caf\\'e9{\\*\\panose 0000}{\\*\\falt Other};}\\f1 x\\f0 y\\f7 z}",
            rich({{"x", Attrs().font("Café")}, {"y", Attrs().font("Courier")}, {"z"}})},
        {"hyperlink field",
            "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"https://example.com/a?b=1\"}}{\\fldrslt{\\ul here}}} now}",
            rich({{"see "}, {"here", Attrs().underline().href("https://example.com/a?b=1")}, {" now"}})},
        {"field that is not a link shows its result",
            "{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}}", rich({{"3"}})},
        {"anchor link", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \\\\l \"top\"}{\\fldrslt up}}}",
            rich({{"up", Attrs().href("#top")}})},
        {"\\upr reads the Unicode twin only", "{\\rtf1 a{\\upr{b-ansi}{\\*\\ud{\\u946?}}}c}", rich({{"aβc"}})},
        {"text after the document's group is ignored", "{\\rtf1 a}b{c}", rich({{"a"}})},
        {"tables: cells and rows", "{\\rtf1\\trowd a\\cell b\\cell\\row c}", rich({{"a\tb\t\nc"}})},
    };
}

TEST(RtfReader, Readings)
{
    for (const Reading& r : readings()) {
        SCOPED_TRACE(r.name);
        const std::optional<RichText> read = RtfReader::read(r.rtf);
        // A missing result has to stop the test here, because the next line dereferences it. A
        // wrong text only fails its own row, and the remaining rows still run.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, r.expected);
    }
}

TEST(RtfReader, NotRtf)
{
    // The input must open with a brace, a backslash and a lower-case rtf. White space may come
    // before that, as a row in readings() shows, but white space alone is not enough.
    for (const char* input : {"", "   ", "Hello", "{rtf1 x}", "\\rtf1", "{\\rt", "{\\RTF1 x}"}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(RtfReader::read(QByteArray(input)).has_value());
    }
}

// Once the header is recognised, damage no longer makes reading fail: the result holds the text
// gathered so far. Only the text is compared here, not its attributes.
TEST(RtfReader, MalformedInputEndsWithWhatWasRead)
{
    // A hundred thousand nested groups would exhaust the stack of a reader that recursed without a
    // limit. The x lies beyond the depth limit and is dropped, but the braces must still be
    // counted so that b is found back in the outer group.
    const QByteArray deep = "{\\rtf1 a" + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "b}";
    // The same nesting without closing braces: the input ends inside the skipped part, so only the
    // a before it remains.
    const QByteArray unclosed = "{\\rtf1 a" + QByteArray(100000, '{') + "x";
    struct Case {
        const char* name;
        QByteArray rtf;
        QString text;
    };
    const Case cases[] = {
        {"no closing brace", "{\\rtf1 abc", "abc"},
        {"an extra closing brace ends the document", "{\\rtf1 a}}b", "a"},
        {"truncated in a control word", "{\\rtf1 abc\\u", "abc"},
        {"\\u without a number", "{\\rtf1 a\\u b}", "ab"},
        {"truncated \\'h", "{\\rtf1 abc\\'4", "abc"},
        {"invalid hex", "{\\rtf1 a\\'zzb}", "azzb"},
        {"truncated after a backslash", "{\\rtf1 abc\\", "abc"},
        {"truncated after \\u", "{\\rtf1 a\\u233", "aé"},
        {"huge numbers",
            "{\\rtf1\\fs99999999999999999999 a\\u99999999999999?b\\li-999999999999 c\\uc999999999\\u233 defg}",
            "abcé"},
        {"huge \\bin", "{\\rtf1 a\\bin99999999999 bc}", "a"},
        {"negative \\bin", "{\\rtf1 a\\bin-5 bc}", "abc"},
        {"an unknown destination that never closes", "{\\rtf1 a{\\*\\x b", "a"},
        {"deep nesting is skipped past the limit", deep, "ab"},
        {"deep nesting that never closes", unclosed, "a"},
        {"a NUL byte", QByteArray("{\\rtf1 a\0b}", 11), "ab"},
        {"a very long control word", "{\\rtf1 \\" + QByteArray(5000, 'x') + " a}", "a"},
        {"field result outside a field", "{\\rtf1{\\fldrslt a}{\\fldinst b}c}", "ac"},
        {"colour and font indexes out of range", "{\\rtf1{\\colortbl;}\\cf-1\\cb999999999\\f-3 a}", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RichText> read = RtfReader::read(c.rtf);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->text(), c.text);
    }
}

TEST(RtfReader, OutputIsBounded)
{
    RtfReader::Limits limits;
    limits.maxTextLength = 10;
    const std::optional<RichText> read = RtfReader::read("{\\rtf1 " + QByteArray(1000, 'a') + "}", limits);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->text(), QString(10, u'a'));
    // In code page 1252 each E9 byte becomes one character, so the limit of 10 has to cut inside
    // the decoded stretch.
    EXPECT_EQ(RtfReader::read("{\\rtf1 " + QByteArray(1000, '\xe9') + "}", limits)->text(), QString(10, QChar(0xE9)))
        << "8-bit text decoded in one piece";

    // Restores the default text length, so that only the depth limit is at work below.
    limits = {};
    limits.maxDepth = 3;
    // The document's own group is level 1, so b is at level 2, c at level 3 and d at level 4,
    // which is past the limit. Reading resumes with e at level 1.
    EXPECT_EQ(RtfReader::read("{\\rtf1 a{b{c{d}}}e}", limits)->text(), QStringLiteral("abce"));
}

// Each text is written, read back and written again. The first comparison shows that nothing is
// lost, the second that a text rebuilt by the reader gives the same bytes as the one it came from.
TEST(RtfWriter, ReadsBackEqual)
{
    ParagraphStyle style;
    style.alignment = Alignment::Justified;
    style.headIndent = 10;
    // The fractions are whole numbers of twips, 25.5 points being 510 and 7.25 points 145, so no
    // rounding can spoil the comparison.
    style.firstLineHeadIndent = 25.5;
    style.tailIndent = -4;
    style.paragraphSpacingBefore = 3;
    style.paragraphSpacing = 7.25;
    const Color green = rgb255(0, 200, 10);
    // Much of this has a meaning of its own in RTF and must be escaped: braces and backslashes in
    // text and links, a space right after a control word, and the semicolon in "Times; Roman",
    // which would otherwise end the font table entry. Size 0.5 is the smallest step that \fs can
    // express.
    std::vector<RichText> texts = {
        RichText(),
        rich({{"plain"}}),
        rich({{" leading space, {braces} and \\ backslash;\n"}}),
        rich({{"Bold", Attrs().bold().font("Helvetica Neue").size(13)}, {" italic", Attrs().italic().size(0.5)},
            {" under", Attrs().underline().font("Times; Roman")}, {" struck", Attrs().strike()},
            {" green on gray", Attrs().fg(green).bg(rgb255(128, 128, 128))}, {"\tpara\n", Attrs().paragraph(style)},
            {"centred", Attrs().align(Alignment::Center)}, {" natural", Attrs().align(Alignment::Natural)},
            {" link", Attrs().href("https://example.com/?q=a&x={1}\\b").bold()},
            {" after link", Attrs().href("https://example.com/")}, {" share", Attrs().href("\\\\server\\share")}}),
        rich({{QString::fromUtf8("é€ Привет 日本語 😀 \u00a0\u2028\r\x01\x7f\u0081")}}),
    };
    // The temporary vector lives until the loop ends, and the texts are copied out of it.
    for (Reading& r : readings())
        texts.push_back(r.expected);

    for (const RichText& t : texts) {
        SCOPED_TRACE(t.text().toStdString());
        const QByteArray rtf = RtfWriter::write(t);
        const std::optional<RichText> back = RtfReader::read(rtf);
        ASSERT_TRUE(back.has_value()) << rtf.constData();
        EXPECT_EQ(*back, t) << rtf.constData();
        EXPECT_EQ(RtfWriter::write(*back), rtf) << "writing is stable";
    }
}

TEST(RtfWriter, OutputIsFixed)
{
    // Checksums are taken over this output, so it must not drift.
    EXPECT_EQ(RtfWriter::write(rich({{"Hi"}})), QByteArray("{\\rtf1\\ansi\\ansicpg1252\\uc1\n\\plain Hi}"));
    // Three runs chosen so that tables are shared: Times is used twice, and one colour serves as
    // text in the first run and as background in the second.
    const RichText t = rich({{"a", Attrs().font("Times").fg(rgb255(1, 2, 3))},
        {"b\n", Attrs().font("Arial").bold().size(11).bg(rgb255(1, 2, 3)).align(Alignment::Center)},
        {"é😀", Attrs().font("Times").italic().fg(rgb255(4, 5, 6))}});
    EXPECT_EQ(RtfWriter::write(t),
        QByteArray("{\\rtf1\\ansi\\ansicpg1252\\uc1\n"
                   "{\\fonttbl{\\f0\\fnil\\fcharset0 Times;}{\\f1\\fnil\\fcharset0 Arial;}}\n"
                   "{\\colortbl;\\red1\\green2\\blue3;\\red4\\green5\\blue6;}\n"
                   "\\plain\\f0\\cf1 a"
                   "\\pard\\qc\\plain\\f1\\fs22\\b\\cb1\\highlight1 b\\par\n"
                   "\\pard\\plain\\f0\\i\\cf2 \\'e9\\u-10179?\\u-8704?}"));
}

} // namespace
