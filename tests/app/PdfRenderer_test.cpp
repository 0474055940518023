/*
 * Draws a small two-page PDF in memory and checks the image made from its first page: size,
 * opacity and the colour of two points. A second test feeds in damaged or foreign bytes and
 * expects no image.
 */
#include "app/PdfRenderer.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

using tarnwick::PdfRenderer;

// The PDF library keeps a few small blocks of every document it rejects.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its name, which is why it has C linkage.
    return "leak:libQt6Pdf.so\n";
}

namespace {

// A document whose first page is A4 with its upper left quarter red, and a
// second page in landscape.
QByteArray makePdf()
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the writer's width and height span the whole sheet, so the red quarter
    // starts at the page corner.
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, writer.width() / 2, writer.height() / 2), Qt::red);
    // A new orientation takes effect with the next page, so it is set before newPage().
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.newPage();
    painter.fillRect(QRect(0, 0, 10, 10), Qt::blue);
    // Ending the painter completes the document in the buffer, so it must come before the bytes
    // are returned.
    painter.end();
    return pdf;
}

TEST(PdfRenderer, RendersTheFirstPageOnWhite)
{
    const QByteArray pdf = makePdf();
    const std::optional<QImage> page = PdfRenderer::renderFirstPage(pdf);
    ASSERT_TRUE(page.has_value());
    // The height is scaled to 512, which makes the width 595 * 512 / 842 = 361.8, rounded to 362.
    EXPECT_EQ(page->size(), QSize(362, 512)); // 595 x 842 points
    EXPECT_FALSE(page->hasAlphaChannel());
    // This point is about the middle of the upper left quarter, the next one about the middle of
    // the lower right.
    EXPECT_EQ(page->pixelColor(90, 128), QColor(Qt::red));
    EXPECT_EQ(page->pixelColor(270, 384), QColor(Qt::white));

    const std::optional<QImage> small = PdfRenderer::renderFirstPage(pdf, QSize(100, 100));
    ASSERT_TRUE(small.has_value());
    // The box limits the height: 595 * 100 / 842 = 70.7, rounded to 71.
    EXPECT_EQ(small->size(), QSize(71, 100));
}

TEST(PdfRenderer, MalformedDocumentsFail)
{
    const QByteArray pdf = makePdf();
    QByteArray corrupted = pdf;
    // Starting at byte 200 leaves the header intact, so the data still begins like a PDF.
    for (qsizetype i = 200; i < corrupted.size(); i += 7)
        corrupted[i] = char(corrupted[i] ^ 0x5A);
    const QByteArray inputs[] = {QByteArray(), "%PDF-1.4\n", "%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\n%%EOF",
        pdf.left(pdf.size() / 3), corrupted, QByteArray(5000, '\0'), "<html>not a pdf</html>"};
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.left(20).toStdString());
        EXPECT_FALSE(PdfRenderer::renderFirstPage(input).has_value());
    }
}

} // namespace
