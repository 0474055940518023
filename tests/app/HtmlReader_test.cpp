/*
 * Feeds HTML bytes to HtmlReader::read and compares the RichText it gives with values built by
 * rich(), covering styles, links, encodings and refused sizes. The last two tests are about
 * isolation: neither reading HTML nor laying it out may open a connection or load a file. One
 * listens on a loopback server for connections, the other uses a plain QTextDocument as a control
 * that does load the same file URLs. Both also drive OfflineTextDocument directly, because the
 * reader's result alone would not show what a layout requests.
 */
#include "app/HtmlReader.h"
#include "app/OfflineTextDocument.h"
#include "tests/support/RichTextBuilder.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::Attrs;
using tarnwick::test::rich;

namespace {

using Alignment = ParagraphStyle::Alignment;

TEST(HtmlReader, Readings)
{
    const Color red = Color::fromQColor(QColor(255, 0, 0));
    const Color lime = Color::fromQColor(QColor(0, 255, 0));
    struct Case {
        const char* name;
        QByteArray html;
        RichText expected;
    };
    // The font row fixes the units: 16px reads as 12 points (16 * 72 / 96) and the old size 5 as
    // 18 points. The paragraph row keeps a br as a line separator within its paragraph, while a
    // paragraph end is a newline carrying the attributes of the paragraph it closes. The last
    // paragraph gets no newline.
    const Case cases[] = {
        {"plain text", "<p>Hello, world</p>", rich({{"Hello, world"}})},
        {"styles", "<p>a <b>b</b> <i>i</i> <u>u</u> <s>s</s> <strong style=\"font-style:italic\">bi</strong></p>",
            rich({{"a "}, {"b", Attrs().bold()}, {" "}, {"i", Attrs().italic()}, {" "}, {"u", Attrs().underline()},
                {" "}, {"s", Attrs().strike()}, {" "}, {"bi", Attrs().bold().italic()}})},
        {"colours", "<span style=\"color:#ff0000; background-color:#00ff00\">c</span>d",
            rich({{"c", Attrs().fg(red).bg(lime)}, {"d"}})},
        {"font sizes and families",
            "<span style=\"font-size:18pt\">a</span><span style=\"font-size:16px; font-family:'Courier New'\">b</span>"
            "<font size=\"5\" face=\"Arial\">c</font>",
            rich({{"a", Attrs().size(18)}, {"b", Attrs().size(12).font("Courier New")}, {"c", Attrs().size(18).font("Arial")}})},
        {"paragraphs, alignment and line breaks",
            "<p>one</p><p align=\"center\">two<br>three</p><div style=\"text-align:right\">four</div>",
            rich({{"one\n"}, {QStringLiteral("two") + QChar::LineSeparator + QStringLiteral("three\n"),
                              Attrs().align(Alignment::Center)},
                {"four", Attrs().align(Alignment::Right)}})},
        {"unclosed tags still give their text", "<b>bold <i>both", rich({{"bold ", Attrs().bold()},
            {"both", Attrs().bold().italic()}})},
        {"images leave no character behind", "a<img src=\"data:image/png;base64,iVBORw0KGgo=\">b", rich({{"ab"}})},
        {"scripts and styles are not text", "<style>p{}</style><script>alert(1)</script><p>x</p>", rich({{"x"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RichText> read = HtmlReader::read(c.html);
        // Has to be an ASSERT: dereferencing an empty optional below would be undefined behaviour.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(HtmlReader, Links)
{
    const std::optional<RichText> read = HtmlReader::read("<p>see <a href=\"https://example.com/\">here</a></p><p>next</p>");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->text(), QStringLiteral("see here\nnext"));
    // Offsets count into the text above: 0 is the s of see, 4 the h of here, and 8 the newline
    // that ends the first paragraph.
    EXPECT_EQ(read->attributesAt(4).link, QStringLiteral("https://example.com/"));
    EXPECT_EQ(read->attributesAt(8).link, QString()) << "the paragraph end is not part of the link";
    EXPECT_EQ(read->attributesAt(0).link, QString());
}

TEST(HtmlReader, PlainText)
{
    const std::optional<RichText> read = HtmlReader::read("<p>one</p><p>two<br>three&nbsp;four</p>");
    ASSERT_TRUE(read.has_value());
    // In plainText() the paragraph end and the br both become a newline, but the no-break space
    // stays U+00A0 and is not turned into an ordinary space.
    EXPECT_EQ(read->plainText(), QString::fromUtf8("one\ntwo\nthree\u00a0four"));
}

TEST(HtmlReader, Encodings)
{
    const QString text = QString::fromUtf8("<p>café €</p>");
    // Encodes the text as UTF-16 with or without a byte order mark. Without one, the reader has
    // nothing but the bytes themselves to tell the byte order from.
    auto utf16 = [&](QStringConverter::Encoding e, bool bom) {
        QStringEncoder encoder(e, bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
        return QByteArray(encoder.encode(text));
    };
    const QByteArray inputs[] = {text.toUtf8(), "\xEF\xBB\xBF" + text.toUtf8(), utf16(QStringConverter::Utf16LE, true),
        utf16(QStringConverter::Utf16BE, true), utf16(QStringConverter::Utf16LE, false),
        utf16(QStringConverter::Utf16BE, false)};
    for (const QByteArray& input : inputs) {
        // The inputs have no names, so the first eight bytes in hex show which encoding failed.
        SCOPED_TRACE(input.left(8).toHex().constData());
        const std::optional<RichText> read = HtmlReader::read(input);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->text(), QString::fromUtf8("café €"));
    }
}

TEST(HtmlReader, EmptyAndOversizedInputGiveNothing)
{
    EXPECT_FALSE(HtmlReader::read(QByteArray()).has_value());
    // One byte over the limit is enough for a refusal; the input is not cut down to size.
    EXPECT_FALSE(HtmlReader::read(QByteArray(HtmlReader::kMaxInputSize + 1, 'a')).has_value());
}

// A server that counts who connects to it.
class LoopbackServer {
public:
    // No port is given, so the system picks a free one and url() has to ask the server for it.
    // Test runs side by side therefore do not compete for a fixed port.
    LoopbackServer() { EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost)); }
    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }
    bool wasContacted()
    {
        // Queued events run first, so that a load started asynchronously gets its chance to
        // connect. Then up to 200 ms are spent waiting for a connection, and one that is already
        // pending counts too.
        QCoreApplication::processEvents();
        return m_server.waitForNewConnection(200) || m_server.hasPendingConnections();
    }

private:
    QTcpServer m_server;
};

TEST(HtmlReader, NeverLoadsRemoteResources)
{
    LoopbackServer server;
    // The four URLs differ in path and in how they are referenced: linked stylesheet, imported
    // stylesheet, background image and img element.
    const QString html = QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"/><style>@import url(%2);</style>"
                                        "<p style=\"background-image:url(%3)\">text<img src=\"%4\" width=\"10\"></p>")
                             .arg(server.url("a.css"), server.url("b.css"), server.url("c.png"), server.url("d.png"));
    const std::optional<RichText> read = HtmlReader::read(html.toUtf8());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->text(), QStringLiteral("text"));

    OfflineTextDocument document;
    document.setHtml(html);
    document.documentLayout()->documentSize(); // laying out asks for the images
    EXPECT_FALSE(server.wasContacted());
}

TEST(HtmlReader, NeverReadsLocalFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString css = dir.filePath(QStringLiteral("bold.css"));
    QFile file(css);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("p { font-weight: bold; }");
    // Closing writes out the buffered rule, so the control document below can read it from disk.
    file.close();
    const QString png = dir.filePath(QStringLiteral("wide.png"));
    QImage wide(1000, 10, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(png));

    const QString styled = QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"/><p>text</p>")
                               .arg(QUrl::fromLocalFile(css).toString());
    const QString pictured = QStringLiteral("<p><img src=\"%1\"></p>").arg(QUrl::fromLocalFile(png).toString());

    // What a document that loads resources would do with them.
    QTextDocument plain;
    plain.setHtml(styled);
    // The control must turn bold. Otherwise the stylesheet or its URL would be unusable, and the
    // unstyled result further down would prove nothing.
    ASSERT_TRUE(plain.begin().begin().fragment().charFormat().fontWeight() >= QFont::Bold);
    plain.setHtml(pictured);
    // The picture is 1000 pixels wide, so a document that loads it is at least that wide, and the
    // offline document has to stay below that.
    ASSERT_GE(plain.documentLayout()->documentSize().width(), 1000);

    const std::optional<RichText> read = HtmlReader::read(styled.toUtf8());
    ASSERT_TRUE(read.has_value());
    // The expected run has no attributes, so bold text here would mean that the stylesheet had
    // been read.
    EXPECT_EQ(*read, rich({{"text"}}));
    OfflineTextDocument offline;
    offline.setHtml(pictured);
    EXPECT_LT(offline.documentLayout()->documentSize().width(), 1000);
}

} // namespace
