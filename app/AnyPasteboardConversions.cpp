#include "app/AnyPasteboard.h"

#include "app/CaptureCodecs.h"
#include "app/data/CommonPasteboardType.h"
#include "app/data/PasteItem.h"

#include <QColor>

namespace tarnwick {

namespace {

void updateRtfFromRichText(PasteItem& item, const RichText& text)
{
    item.setRtfData(CaptureCodecs::writeRtf(text));
}

} // namespace

std::optional<QUrl> AnyPasteboard::fileURL(const QByteArray& data)
{
    const QByteArray trimmed = data.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url = QUrl::fromEncoded(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString AnyPasteboard::lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString AnyPasteboard::pathExtension(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1);
}

std::optional<QUrl> AnyPasteboard::readFileURL(qsizetype index) const
{
    const PasteItemDataStruct* entry = m_snapshot.entry(CommonPasteboardType::fileURL, index);
    if (!entry)
        return std::nullopt;
    return fileURL(entry->data);
}

void AnyPasteboard::saveLinkContent(PasteItem& item, qsizetype index) const
{
    const std::optional<QUrl>& url = m_snapshot.urls().at(index);
    if (!url)
        return;
    item.saveURL(*url);
    if (m_snapshot.string(QStringLiteral("public.url-name"), index))
        item.setSecondaryUniformType(CommonPasteboardType::text);
}

void AnyPasteboard::saveFileContent(PasteItem& item, qsizetype index) const
{
    const std::optional<QUrl> url = readFileURL(index);
    if (!url)
        return;
    const QString path = url->isLocalFile() ? url->toLocalFile() : url->path(QUrl::FullyDecoded);
    item.setText(path);
    // The file's reference: its URL, which is all a file URL carries here.
    item.setFileUrlData(url->toEncoded());

    // The path dimmed, with the file's own name (its first occurrence) in full colour.
    TextAttributes dimmed;
    dimmed.foregroundColor = Color::catalog(QStringLiteral("tertiaryLabelColor"), QColor(0, 0, 0, 66));
    TextAttributes label;
    label.foregroundColor = Color::catalog(QStringLiteral("labelColor"), QColor(0, 0, 0, 216));
    const QString name = lastPathComponent(path);
    const qsizetype at = name.isEmpty() ? -1 : path.indexOf(name);
    RichText rendered;
    if (at < 0) {
        rendered.append(path, dimmed);
    } else {
        rendered.append(path.left(at), dimmed);
        rendered.append(name, label);
        rendered.append(path.mid(at + name.size()), dimmed);
    }
    updateRtfFromRichText(item, rendered);
}

std::optional<QUrl> AnyPasteboard::saveFileThumbnail(PasteItem& item, qsizetype index) const
{
    const std::optional<QUrl> url = readFileURL(index);
    if (!url)
        return std::nullopt;
    const QString path = url->isLocalFile() ? url->toLocalFile() : url->path(QUrl::FullyDecoded);
    const QString type = CommonPasteboardType::getTypeOnPathExtension(pathExtension(path));
    if (type.isEmpty())
        return std::nullopt;
    // Only files on this machine are read, never what another scheme names.
    const bool local = url->isLocalFile();

    if (type == CommonPasteboardType::svg && local) {
        if (auto contents = CaptureCodecs::readFile(path, m_fileReadLimit)) {
            if (auto cleaned = CaptureCodecs::removingFontFamilyAttributes(*contents)) {
                if (auto image = CaptureCodecs::renderSvg(*cleaned)) {
                    if (auto thumbnail = CaptureCodecs::thumbnail(*image, false))
                        item.setThumbnailImage(*thumbnail);
                    item.setSecondaryUniformType(CommonPasteboardType::image);
                    return url;
                }
            }
        }
    }
    if (local && CommonPasteboardType::isTypeConformsTo(type, CommonPasteboardType::image)) {
        std::optional<QImage> image;
        if (auto contents = CaptureCodecs::readFile(path, m_fileReadLimit))
            image = type == CommonPasteboardType::svg ? CaptureCodecs::renderSvg(*contents) : CaptureCodecs::decodeImage(*contents);
        if (image) {
            if (auto thumbnail = CaptureCodecs::thumbnail(*image, false))
                item.setThumbnailImage(*thumbnail);
            item.setSecondaryUniformType(CommonPasteboardType::image);
            return url;
        }
    }
    item.setSecondaryUniformType(type);
    return std::nullopt;
}

void AnyPasteboard::saveHTMLContent(PasteItem& item, qsizetype index) const
{
    const PasteItemDataStruct* entry = m_snapshot.entry(CommonPasteboardType::html, index);
    if (!entry)
        return;
    if (auto rich = CaptureCodecs::readHtml(entry->data))
        updateRtfFromRichText(item, *rich);
}

void AnyPasteboard::saveRTFContent(PasteItem& item, qsizetype index) const
{
    const PasteItemDataStruct* entry = m_snapshot.entry(CommonPasteboardType::rtf, index);
    if (!entry)
        return;
    if (auto rich = CaptureCodecs::readRtf(entry->data))
        updateRtfFromRichText(item, *rich);
}

void AnyPasteboard::saveImageContent(PasteItem& item, const QString& type, qsizetype index) const
{
    const PasteItemDataStruct* entry = m_snapshot.entry(type, index);
    if (!entry)
        return;
    const std::optional<QImage> image = CaptureCodecs::decodeImage(entry->data);
    if (!image || image->isNull() || image->size().isEmpty())
        return;
    item.setSecondaryUniformType(type);
    if (auto thumbnail = CaptureCodecs::thumbnail(*image, type == CommonPasteboardType::jpeg))
        item.setThumbnailImage(*thumbnail);
}

void AnyPasteboard::savePDFContent(PasteItem& item, const QString& type, qsizetype index) const
{
    const PasteItemDataStruct* entry = m_snapshot.entry(type, index);
    if (!entry)
        return;
    if (auto page = CaptureCodecs::pdfFirstPage(entry->data)) {
        if (auto thumbnail = CaptureCodecs::thumbnail(*page, true))
            item.setThumbnailImage(*thumbnail);
    }
}

} // namespace tarnwick
