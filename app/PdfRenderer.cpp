#include "app/PdfRenderer.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>

namespace tarnwick {

std::optional<QImage> PdfRenderer::renderFirstPage(const QByteArray& pdf, QSize maxSize)
{
    if (pdf.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer); // a buffer is random-access, so this loads at once
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return std::nullopt;
    const QSize size = ImageConversion::fittedSize(document.pagePointSize(0), maxSize);
    if (size.isEmpty())
        return std::nullopt;
    const QImage page = document.render(0, size);
    document.close();
    if (page.isNull())
        return std::nullopt;
    // Pages are drawn without a background; viewers show them on paper.
    QImage out(page.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, page);
    painter.end();
    return out;
}

} // namespace tarnwick
