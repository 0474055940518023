/*
 * Turns one pasteboard representation at a time into attributes of a PasteItem, such as RTF, a
 * thumbnail, a URL or a secondary type. The save methods fetch their data from the snapshot, pass
 * it through a reader or renderer and set only what succeeded. HTML, RTF and file paths meet in
 * one RTF writer; pictures and PDF pages meet in one thumbnail routine. Files are read through
 * readFile, which passes on the size limit.
 */
#include "app/AnyPasteboard.h"

#include "app/BoundedFileReader.h"
#include "app/HtmlReader.h"
#include "app/ImageConversion.h"
#include "app/PdfRenderer.h"
#include "app/RtfReader.h"
#include "app/RtfWriter.h"
#include "app/SvgRenderer.h"
#include "app/data/CommonPasteboardType.h"
#include "app/data/PasteItem.h"

#include <QColor>

namespace tarnwick {

namespace {

void updateRtfFromRichText(PasteItem& item, const RichText& text)
{
    item.setRtfData(RtfWriter::write(text));
}

} // namespace

// For "/a/report/" the closing slash is cut, the last one left is at 2, and the name starts at 3.
// The loop keeps one character, so a path of slashes alone gives "/". Without a slash lastIndexOf
// gives -1 and the whole text is the name.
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
    // -1 means no dot and 0 a leading one, as in ".profile"; a dot at the end is refused too. In
    // "a.tar.gz" the last dot is at 5, which leaves "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1);
}

std::optional<QByteArray> AnyPasteboard::readFile(const QString& path) const
{
    const BoundedFileReader::Result read = BoundedFileReader::read(path, m_fileReadLimit);
    if (!read.ok()) {
        m_log.debug("Cannot read copied file %{private}s: %{public}s", {path, read.errorText});
        return std::nullopt;
    }
    return read.data;
}

std::optional<QUrl> AnyPasteboard::readFileURL(qsizetype index) const
{
    const PasteItemDataStruct* entry = m_snapshot.entry(CommonPasteboardType::fileURL, index);
    if (!entry)
        return std::nullopt;
    return UniversalPasteboard::urlFromData(entry->data);
}

void AnyPasteboard::saveLinkContent(PasteItem& item, qsizetype index) const
{
    // The list is indexed like the pasteboard items, so it needs an entry, if only an empty one,
    // for this index.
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
    // Resolved as drawn on white: RTF keeps no alpha.
    dimmed.foregroundColor = Color::catalog(QStringLiteral("tertiaryLabelColor"), QColor(189, 189, 189));
    TextAttributes label;
    label.foregroundColor = Color::catalog(QStringLiteral("labelColor"), QColor(38, 38, 38));
    const QString name = lastPathComponent(path);
    const qsizetype at = name.isEmpty() ? -1 : path.indexOf(name);
    RichText rendered;
    if (at < 0) {
        rendered.append(path, dimmed);
    } else {
        // For "/tmp/a.txt" the name is found at 5: "/tmp/" is dimmed, "a.txt" gets the label
        // colour and the rest is empty. For "/a/report/" the rest is the closing slash.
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
    // The type comes from the extension alone; without a known one the item gets neither thumbnail
    // nor secondary type.
    const QString type = CommonPasteboardType::getTypeOnPathExtension(pathExtension(path));
    if (type.isEmpty())
        return std::nullopt;
    // Only files on this machine are read, never what another scheme names.
    const bool local = url->isLocalFile();

    // Font families are removed before drawing. If a step fails, control falls through to the
    // general picture branch, which works from the unchanged bytes.
    if (type == CommonPasteboardType::svg && local) {
        if (auto contents = readFile(path)) {
            if (auto cleaned = SvgRenderer::removingFontFamilyAttributes(*contents)) {
                if (auto image = SvgRenderer::render(*cleaned)) {
                    if (auto thumbnail = ImageConversion::thumbnailData(*image, ImageConversion::Format::Png))
                        item.setThumbnailImage(*thumbnail);
                    // A picture that could be drawn counts as one even without a thumbnail, and
                    // the returned URL makes the caller store the file's bytes.
                    item.setSecondaryUniformType(CommonPasteboardType::image);
                    return url;
                }
            }
        }
    }
    if (local && CommonPasteboardType::isTypeConformsTo(type, CommonPasteboardType::image)) {
        std::optional<QImage> image;
        if (auto contents = readFile(path))
            image = type == CommonPasteboardType::svg ? SvgRenderer::render(*contents) : ImageConversion::decode(*contents);
        if (image) {
            if (auto thumbnail = ImageConversion::thumbnailData(*image, ImageConversion::Format::Png))
                item.setThumbnailImage(*thumbnail);
            item.setSecondaryUniformType(CommonPasteboardType::image);
            return url;
        }
    }
    // Other files, undecodable pictures and URLs that are not local get the type of their
    // extension. Without a returned URL the caller does not read the file.
    item.setSecondaryUniformType(type);
    return std::nullopt;
}

void AnyPasteboard::saveHTMLContent(PasteItem& item, qsizetype index) const
{
    const PasteItemDataStruct* entry = m_snapshot.entry(CommonPasteboardType::html, index);
    if (!entry)
        return;
    if (auto rich = HtmlReader::read(entry->data))
        updateRtfFromRichText(item, *rich);
}

void AnyPasteboard::saveRTFContent(PasteItem& item, qsizetype index) const
{
    const PasteItemDataStruct* entry = m_snapshot.entry(CommonPasteboardType::rtf, index);
    if (!entry)
        return;
    if (auto rich = RtfReader::read(entry->data))
        updateRtfFromRichText(item, *rich);
}

void AnyPasteboard::saveImageContent(PasteItem& item, const QString& type, qsizetype index) const
{
    const PasteItemDataStruct* entry = m_snapshot.entry(type, index);
    if (!entry)
        return;
    const std::optional<QImage> image = ImageConversion::decode(entry->data);
    // Leaving before the secondary type is set means this method sets it only for data that was
    // decoded.
    if (!image || image->isNull() || image->size().isEmpty())
        return;
    item.setSecondaryUniformType(type);
    if (auto thumbnail = ImageConversion::thumbnailData(*image, type == CommonPasteboardType::jpeg ? ImageConversion::Format::Jpeg : ImageConversion::Format::Png))
        item.setThumbnailImage(*thumbnail);
}

void AnyPasteboard::savePDFContent(PasteItem& item, const QString& type, qsizetype index) const
{
    const PasteItemDataStruct* entry = m_snapshot.entry(type, index);
    if (!entry)
        return;
    // Only a thumbnail is made here; the caller derives the base type from the item's first public
    // type.
    if (auto page = PdfRenderer::renderFirstPage(entry->data)) {
        if (auto thumbnail = ImageConversion::thumbnailData(*page, ImageConversion::Format::Jpeg))
            item.setThumbnailImage(*thumbnail);
    }
}

} // namespace tarnwick
