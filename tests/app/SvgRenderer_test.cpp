/*
 * Checks two things: drawing SVG bytes into an image, and stripping font-family attributes from
 * SVG text. The drawing tests wrap small bodies in a root element, hand them to the renderer and
 * look at the image's size and a few pixels, or at the empty optional that stands for a refusal.
 * The attribute test compares bytes with bytes, so its inputs need not be whole documents.
 */
#include "app/SvgRenderer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using tarnwick::SvgRenderer;

namespace {

// Puts the size text into the root tag exactly as given, so each case decides whether there is a
// width, a height or a view box. Both namespaces are declared because bodies use href as well as
// xlink:href.
QByteArray svg(const QByteArray& size, const QByteArray& body)
{
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ")
        + size + ">" + body + "</svg>";
}

// Red on the left half of a 100 x 100 view box.
const char* kRedLeftHalf = "<rect x=\"0\" y=\"0\" width=\"50\" height=\"100\" fill=\"red\"/>";
// With preserveAspectRatio set to none the box stretches over the whole image, so the red part
// ends at the middle column whatever the proportions. The trailing space lets more attributes be
// appended.
const char* kBox = "viewBox=\"0 0 100 100\" preserveAspectRatio=\"none\" ";

TEST(SvgRenderer, Renders)
{
    struct Case {
        const char* name;
        QByteArray svg;
        QSize size;
    };
    const QByteArray box(kBox);
    // A size beyond 512 is scaled down with its proportions kept: 2000 x 1000 times 0.256 gives
    // 512 x 256.
    const Case cases[] = {
        {"own size", svg(box + "width=\"200\" height=\"100\"", kRedLeftHalf), {200, 100}},
        {"fitted into the maximum", svg(box + "width=\"2000\" height=\"1000\"", kRedLeftHalf), {512, 256}},
        {"size from the view box", svg("viewBox=\"0 0 100 50\" preserveAspectRatio=\"none\"", kRedLeftHalf), {100, 50}},
        {"huge size", svg(box + "width=\"10000000\" height=\"10000000\"", kRedLeftHalf), {512, 512}},
        {"an inline image is fine",
            svg(box + "width=\"20\" height=\"10\"", "<image width=\"10\" height=\"10\" xlink:href=\"data:image/png;base64,"
                                            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==\"/>"
                                            + QByteArray(kRedLeftHalf)),
            {20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> image = SvgRenderer::render(c.svg);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), c.size);
        // The probes sit at a quarter and three quarters of the width, far from the colour edge
        // where smoothing could blend pixels. For 200 x 100 they are (50, 50) and (150, 50), with
        // the edge at 100.
        EXPECT_EQ(image->pixelColor(c.size.width() / 4, c.size.height() / 2), QColor(Qt::red));
        EXPECT_EQ(image->pixelColor(c.size.width() * 3 / 4, c.size.height() / 2).alpha(), 0) << "transparent";
    }

    // Without a size of its own the renderer picks one; it still fits.
    const std::optional<QImage> unsized = SvgRenderer::render(svg("", "<rect width=\"5000\" height=\"900\"/>"));
    ASSERT_TRUE(unsized.has_value());
    EXPECT_LE(unsized->width(), 512);
    EXPECT_LE(unsized->height(), 512);
    for (const char* size : {"width=\"1e30\" height=\"1e30\"", "width=\"-1\" height=\"1e30\""}) {
        SCOPED_TRACE(size);
        // Absurd sizes may be refused or drawn; only an image that does come back has to keep the
        // limit.
        if (const std::optional<QImage> odd = SvgRenderer::render(svg(size, kRedLeftHalf))) {
            EXPECT_LE(odd->width(), 512);
            EXPECT_LE(odd->height(), 512);
        }
    }
}

TEST(SvgRenderer, RefusesWhatItShouldNotDraw)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("a.png"));
    // A real picture on disk, so that the local references below name something that could be
    // loaded. Its pixels do not matter.
    QImage(4, 4, QImage::Format_RGB32).save(png);
    const QByteArray local = QUrl::fromLocalFile(png).toEncoded();
    QByteArray deep;
    // The nested groups are closed again below, so this document is well formed and differs from a
    // drawable one by its depth.
    for (int i = 0; i < 300; ++i)
        deep += "<g>";
    deep += kRedLeftHalf;
    for (int i = 0; i < 300; ++i)
        deep += "</g>";
    // The length is passed because the literal holds zero bytes; without it the array would end at
    // the first of them, after three bytes.
    const QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);
    const QByteArray inputs[] = {
        QByteArray(),
        "not xml",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect",
        "<html><body>x</body></html>",
        svg("width=\"10\" height=\"10\"", "<image width=\"10\" height=\"10\" href=\"" + local + "\"/>"),
        svg("width=\"10\" height=\"10\"", "<image width=\"10\" height=\"10\" xlink:href=\"" + png.toUtf8() + "\"/>"),
        svg("width=\"10\" height=\"10\"", "<image width=\"10\" height=\"10\" xlink:href=\"a.png\"/>"),
        svg("width=\"10\" height=\"10\"", "<image width=\"10\" height=\"10\" href=\"/dev/stdin\"/>"),
        svg("width=\"10\" height=\"10\"", "<image width=\"10\" height=\"10\" href=\"http://127.0.0.1:1/x.png\"/>"),
        svg("width=\"10\" height=\"10\"", deep),
        gzip + QByteArray(100, '\0'),
    };
    for (const QByteArray& input : inputs) {
        // The nested document runs to more than 2100 bytes, so the trace shows just the start of
        // an input.
        SCOPED_TRACE(input.left(200).toStdString());
        EXPECT_FALSE(SvgRenderer::render(input).has_value());
    }
}

TEST(SvgRenderer, RemovesDoubleQuotedFontFamilies)
{
    struct Case {
        const char* name;
        QByteArray input;
        std::optional<QByteArray> expected;
    };
    // A value ends at the nearest double quote, which is why b="c" survives in the second case.
    // The blank before the attribute is not removed, hence the two spaces in the first result. A
    // line break before the closing quote prevents a match, but the search goes on with the next
    // line.
    const Case cases[] = {
        {"attribute removed", "<text font-family=\"Helvetica Neue\" x=\"1\">a</text>", "<text  x=\"1\">a</text>"},
        {"every one, matched lazily", "<a font-family=\"A\" b=\"c\"/><b font-family=\"\"/>", "<a  b=\"c\"/><b />"},
        {"single quotes stay", "<a font-family='A'/>", "<a font-family='A'/>"},
        {"a style sheet declaration stays", "<style>text { font-family: \"A\"; }</style>",
            "<style>text { font-family: \"A\"; }</style>"},
        {"no closing quote on the line", "<a font-family=\"A\n\" b=\"c\"/>", "<a font-family=\"A\n\" b=\"c\"/>"},
        {"a later line still matches", "font-family=\"x\nfont-family=\"y\"", "font-family=\"x\n"},
        {"non-ASCII text kept", "<text font-family=\"É\">é</text>", "<text >é</text>"},
        {"not UTF-8", "<text>\xff</text>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are optionals, so the input that is not UTF-8 passes only with no result at
        // all, not with an empty byte array.
        EXPECT_EQ(SvgRenderer::removingFontFamilyAttributes(c.input), c.expected);
    }
}

} // namespace
