/*
 * Serves an image item's data to a drag receiver on demand. formats lists what is on offer, and
 * retrieveData answers in a fixed order: the item's id, the promised file, a stored representation
 * under its own name, then one under its desktop name. The file is written through the delegate
 * only when the URI list is first asked for, and the outcome is kept for later requests. The id
 * and the representations are copied at construction, so the PasteItem is not used afterwards,
 * while the delegate still is.
 */
#include "app/ImagePromiseProvider.h"

#include "app/data/CommonPasteboardType.h"
#include "app/data/PasteItem.h"
#include "platform/Logger.h"
#include "platform/TemporaryDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace tarnwick {

namespace {

const Logger& log()
{
    static const Logger logger(QStringLiteral("ImagePromiseProvider"));
    return logger;
}

// The names other desktop applications know stored image types by.
struct Alias {
    const char* type;
    const char* mime;
};
// Used in both directions: formats offers the MIME name when the type beside it is stored, and
// retrieveData maps the name back to that type.
constexpr Alias kMimeAliases[] = {
    {"public.png", "image/png"},       {"public.jpeg", "image/jpeg"},       {"public.tiff", "image/tiff"},
    {"public.svg-image", "image/svg+xml"}, {"com.adobe.pdf", "application/pdf"},
};

QList<PasteItemDataStruct> storedRepresentations(const PasteItem& item)
{
    // An item without data gives an empty list, so its drag carries only the file promise and the
    // id.
    const PasteItemData* raw = item.itemData();
    return raw ? raw->getPasteItemDataArray() : QList<PasteItemDataStruct>();
}

QString fileTypeOf(const PasteItem& item)
{
    const QString secondary = item.secondaryUniformType();
    return secondary.isEmpty() ? CommonPasteboardType::png : secondary;
}

} // namespace

ImagePromiseProvider::ImagePromiseProvider(const PasteItem& item, Delegate* delegate)
    : ImagePromiseProvider(item.objectID(), storedRepresentations(item), fileTypeOf(item), delegate)
{
}

ImagePromiseProvider::ImagePromiseProvider(const ObjectID& item, const QList<PasteItemDataStruct>& representations,
                                           QString fileType, Delegate* delegate)
    : m_item(item)
    , m_representations(representations)
    , m_fileType(std::move(fileType))
    , m_delegate(delegate)
{
}

QStringList ImagePromiseProvider::formats() const
{
    log().debug("Get writable types");
    QStringList types{QString(filePromiseType), QString(itemDragType)};
    for (const PasteItemDataStruct& entry : m_representations)
        types.append(entry.type);
    for (const Alias& alias : kMimeAliases) {
        const QString mime = QString::fromLatin1(alias.mime);
        // The MIME name is left out when the item already stores data under that very name.
        if (storedData(QString::fromLatin1(alias.type)) && !types.contains(mime))
            types.append(mime);
    }
    return types;
}

bool ImagePromiseProvider::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

// formats lists repeated types each time, but the first entry's data is what a receiver gets.
std::optional<QByteArray> ImagePromiseProvider::storedData(const QString& type) const
{
    for (const PasteItemDataStruct& entry : m_representations)
        if (entry.type == type)
            return entry.data;
    return std::nullopt;
}

QVariant ImagePromiseProvider::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == itemDragType)
        return itemDragData({m_item});
    if (mimeType == filePromiseType)
        return promisedFileList();
    if (const auto data = storedData(mimeType))
        return *data;
    for (const Alias& alias : kMimeAliases)
        if (mimeType == QLatin1String(alias.mime))
            if (const auto data = storedData(QString::fromLatin1(alias.type)))
                return *data;
    return QMimeData::retrieveData(mimeType, type);
}

QByteArray ImagePromiseProvider::promisedFileList() const
{
    if (m_promisedFile)
        return *m_promisedFile;
    // Set before the work begins, so every early return below leaves an empty list behind, and a
    // later request gets that at once instead of trying again.
    m_promisedFile = QByteArray();
    if (!m_delegate)
        return *m_promisedFile;
    // Only a plain name from the delegate: the file stays inside our folder.
    const QString name = QFileInfo(m_delegate->fileNameForType(m_fileType)).fileName();
    const QString base = TemporaryDirectory::path();
    if (name.isEmpty() || name == QLatin1String("..") || base.isEmpty())
        return *m_promisedFile;
    // A folder per drag, so two drags in the same second do not meet.
    QTemporaryDir folder(QDir(base).filePath(QStringLiteral("drag-XXXXXX")));
    // The receiver opens the file after this function has returned, so the folder must outlive the
    // QTemporaryDir object. A failed write therefore has to remove the folder by hand.
    folder.setAutoRemove(false);
    if (!folder.isValid()) {
        log().error("Cannot create a folder for the dragged image");
        return *m_promisedFile;
    }
    const QString path = QDir(folder.path()).filePath(name);
    if (!m_delegate->writePromise(m_item, path)) {
        log().error("Cannot write the dragged image");
        QDir(folder.path()).removeRecursively();
        return *m_promisedFile;
    }
    // The text/uri-list format ends its lines with CRLF, and the encoded URL carries a space in
    // the name as %20.
    m_promisedFile = QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    return *m_promisedFile;
}

QByteArray ImagePromiseProvider::itemDragData(const QList<ObjectID>& items)
{
    QByteArray data;
    for (const ObjectID& item : items)
        data += item.toText().toUtf8() + '\n';
    return data;
}

QList<ObjectID> ImagePromiseProvider::itemsFromDragData(const QByteArray& data)
{
    QList<ObjectID> items;
    for (const QByteArray& line : data.split('\n')) {
        // itemDragData puts a newline after each id, so two ids split into three pieces, the last
        // one empty. An id of another entity kind is dropped even when it parses.
        const ObjectID id = ObjectID::fromText(QString::fromUtf8(line.trimmed()));
        if (!id.isNull() && id.entity() == EntityKind::PasteItem)
            items.append(id);
    }
    return items;
}

} // namespace tarnwick
