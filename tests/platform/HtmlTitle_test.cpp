#include "platform/HtmlTitle.h"

#include <gtest/gtest.h>

using tarnwick::HtmlTitle;
using namespace Qt::StringLiterals;

namespace {

std::string show(const std::optional<QString>& title)
{
    return title ? "\"" + title->toStdString() + "\"" : std::string("none");
}

QByteArray utf16le(QStringView text)
{
    QByteArray out("\xFF\xFE");
    for (QChar c : text) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

} // namespace

TEST(HtmlTitle, FindsTheTitleOfAPage)
{
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray headerCharset;
        bool complete;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"title", "<html><head><title>Hello</title></head></html>", "", true, u"Hello"_s},
        {"upper-case tags", "<HTML><HEAD><TITLE>Shout</TITLE></HEAD>", "", true, u"Shout"_s},
        {"og:title property wins", "<title>Plain</title><meta property=\"og:title\" content=\"Open\">", "", true, u"Open"_s},
        {"og:title name wins", "<meta name='og:title' content='By name'><title>Plain</title>", "", true, u"By name"_s},
        {"empty og:title falls back", "<meta property=\"og:title\" content=\"  \"><title>Plain</title>", "", true, u"Plain"_s},
        {"og:title with entities", "<meta property=og:title content=\"Tom &amp; Jerry\">", "", true, u"Tom & Jerry"_s},
        {"quoted > in attribute", "<meta content=\"a > b\" property=\"og:title\">", "", true, u"a > b"_s},
        {"white space collapsed", "<title>\n  Two \t\r\n words&nbsp;&nbsp;here  </title>", "", true, u"Two words here"_s},
        {"no title", "<html><head></head><body>text</body></html>", "", true, std::nullopt},
        {"empty title", "<title> </title><title>Second</title>", "", true, std::nullopt},
        {"title in a comment", "<!-- <title>No</title> --><title>Yes</title>", "", true, u"Yes"_s},
        {"title in a script", "<script>var s = '<title>No</title>';</script><title>Yes</title>", "", true, u"Yes"_s},
        {"title inside inline svg", "<svg><title>Icon</title></svg><title>Page</title>", "", true, u"Page"_s},
        {"markup inside title is text", "<title>a <b>bold</b> move</title>", "", true, u"a <b>bold</b> move"_s},
        {"unclosed title, whole page", "<title>Runs to the end", "", true, u"Runs to the end"_s},
        {"unclosed title, start of page", "<title>Cut off in the mid", "", false, std::nullopt},
        {"unclosed og meta, start of page", "<meta property=\"og:title\" content=\"Cut", "", false, std::nullopt},
        {"closed title, start of page", "<title>Done</title><p>more", "", false, u"Done"_s},
        {"control characters dropped", "<title>a\x01\x7F" "b</title>", "", true, u"ab"_s},
        // Charsets: header, meta, byte-order mark, fallback.
        {"header latin-1", "<title>Caf\xE9</title>", "iso-8859-1", true, u"Caf\u00E9"_s},
        {"header beats meta", "<meta charset=\"shift_jis\"><title>Caf\xE9</title>", "windows-1252", true, u"Caf\u00E9"_s},
        {"meta charset", "<meta charset=\"shift_jis\"><title>\x93\xFA\x96\x7B</title>", "", true, u"\u65E5\u672C"_s},
        {"meta http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"><title>\xCC\xE8\xF0</title>",
         "", true, u"\u041C\u0438\u0440"_s},
        {"unknown header charset uses meta", "<meta charset=\"iso-8859-1\"><title>\xE9</title>", "no-such-charset", true, u"\u00E9"_s},
        {"default UTF-8", "<title>\xE2\x82\xAC 5</title>", "", true, u"\u20AC 5"_s},
        {"UTF-16 in meta means UTF-8", "<meta charset=\"utf-16\"><title>\xC3\xA9</title>", "", true, u"\u00E9"_s},
        {"UTF-7 refused", "<meta charset=\"utf-7\"><title>+AGE-</title>", "", true, u"+AGE-"_s},
        {"UTF-16LE by BOM", utf16le(u"<title>OK</title>"), "iso-8859-1", true, u"OK"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(HtmlTitle::find(c.body, c.headerCharset, c.complete)), show(c.expected));
    }
}

TEST(HtmlTitle, DecodesCharacterReferences)
{
    const struct {
        const char* text;
        QString expected;
    } cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;", u"&<>\"'"_s},
        {"&eacute;t&eacute; &hellip; &mdash; &copy;", u"\u00E9t\u00E9 \u2026 \u2014 \u00A9"_s},
        {"&#39;&#x27;&#X27;", u"'''"_s},
        {"&#x1F600;", u"\U0001F600"_s},
        {"&#65 no semicolon", u"A no semicolon"_s},
        {"&#0; &#xD800; &#x110000; &#99999999999;", u"\uFFFD \uFFFD \uFFFD \uFFFD"_s},
        {"&#x80;&#150;", u"\u20AC\u2013"_s},
        {"AT&T &amp &unknown; & &#; &#x;", u"AT&T &amp &unknown; & &#; &#x;"_s},
        {"&Eacute;&eacute;", u"\u00C9\u00E9"_s},
        {"&amp;lt;", u"&lt;"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HtmlTitle::decodeEntities(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(HtmlTitle, BoundsTheLengthWithoutSplittingCharacters)
{
    EXPECT_EQ(HtmlTitle::clean(QString(600, u'a')).size(), HtmlTitle::kDefaultMaxLength);
    // A pair cut in half is dropped whole; a space left at the cut goes too.
    EXPECT_EQ(HtmlTitle::clean(u"abcd\U0001F600"_s, 5), u"abcd"_s);
    EXPECT_EQ(HtmlTitle::clean(u"abc  defg"_s, 4), u"abc"_s);
    EXPECT_EQ(HtmlTitle::clean(u"ab\U0001F600"_s, 4), u"ab\U0001F600"_s);
}

TEST(HtmlTitle, ReadsContentTypeHeaders)
{
    const struct {
        QByteArray header, mime, charset;
    } cases[] = {
        {"text/html; charset=UTF-8", "text/html", "utf-8"},
        {"Text/HTML;Charset=\"ISO-8859-1\"", "text/html", "iso-8859-1"},
        {"application/xhtml+xml; q=1; charset='koi8-r' ", "application/xhtml+xml", "koi8-r"},
        {"text/plain", "text/plain", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        EXPECT_EQ(HtmlTitle::mimeType(c.header), c.mime);
        EXPECT_EQ(HtmlTitle::charset(c.header), c.charset);
    }
}
