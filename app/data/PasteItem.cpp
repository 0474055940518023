/*
 * Implements what a paste item does beyond plain attribute access. Relationships are typed
 * wrappers over related and setRelated; text length and list name are computed on request and
 * reach key-path lookups through derivedValue. Stored bytes are decoded into QUrl and QImage on
 * each call, with a null or invalid object when there is nothing usable. Unsaved changes stay in
 * the context until its save.
 */
#include "app/data/PasteItem.h"

#include "app/data/Application.h"
#include "app/data/CommonPasteboardType.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItemData.h"
#include "app/data/PasteList.h"

#include <QTextBoundaryFinder>

namespace tarnwick {

PasteItem* PasteItem::create(ManagedObjectContext& context)
{
    return context.insertNewObject<PasteItem>();
}

PasteList* PasteItem::list() const
{
    return static_cast<PasteList*>(related(ListRelationship));
}

void PasteItem::setList(PasteList* list)
{
    setRelated(ListRelationship, list);
}

Application* PasteItem::app() const
{
    return static_cast<Application*>(related(AppRelationship));
}

void PasteItem::setApp(Application* app)
{
    setRelated(AppRelationship, app);
}

PasteItemData* PasteItem::itemData() const
{
    return static_cast<PasteItemData*>(related(ItemDataRelationship));
}

void PasteItem::setItemData(PasteItemData* itemData)
{
    setRelated(ItemDataRelationship, itemData);
}

qint64 PasteItem::textLength() const
{
    const QString value = text();
    if (value.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    qint64 count = 0;
    // The finder starts at 0 and returns -1 past the end, so each step closes one cluster: "e"
    // plus a combining accent counts as 1, not 2.
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString PasteItem::listName() const
{
    const PasteList* owner = list();
    // Without a list, or with an unnamed one, the result is empty but not null, so the derived
    // value is still a string.
    if (!owner)
        return QStringLiteral("");
    const QString name = owner->name();
    return name.isNull() ? QStringLiteral("") : name;
}

Value PasteItem::derivedValue(const QString& key) const
{
    if (key == QLatin1String("textLength"))
        return textLength();
    if (key == QLatin1String("listName"))
        return listName();
    return Value();
}

void PasteItem::removeFromAll(ManagedObjectContext& context)
{
    // An item in a list keeps its object and only gets the flag, which has to be marked for sync.
    if (list()) {
        setRemovedFromAll(true);
        markChangedForSync();
    } else {
        context.deleteObject(this);
    }
}

PasteItem* PasteItem::fetchPasteItem(const QString& checksum, ManagedObjectContext& context)
{
    // A null value would ask for items that have no checksum at all, so it is answered before the
    // fetch.
    if (checksum.isNull())
        return nullptr;
    FetchRequest request(Kind, Predicate::equal(QStringLiteral("checksum"), checksum));
    request.fetchLimit = 1;
    const auto found = context.fetch<PasteItem>(request);
    if (!found.ok() || found.value().isEmpty())
        return nullptr;
    return found.value().first();
}

QString PasteItem::getTitle() const
{
    const QString value = title();
    return value.isEmpty() ? QString() : value;
}

QString PasteItem::getPlainText() const
{
    return text();
}

QUrl PasteItem::getURL() const
{
    const QByteArray data = urlData();
    if (data.isEmpty())
        return QUrl();
    const QUrl url = QUrl::fromEncoded(data, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

void PasteItem::saveURL(const QUrl& url)
{
    // An invalid URL is stored as null bytes, which getURL reads back as no URL.
    setUrlData(url.isValid() ? url.toEncoded() : QByteArray());
}

QImage PasteItem::getThumbnailImage() const
{
    const QByteArray data = thumbnailImage();
    return data.isEmpty() ? QImage() : QImage::fromData(data);
}

QImage PasteItem::getImage() const
{
    if (const PasteItemData* raw = itemData()) {
        // An image entry that does not decode is passed over, so a later representation still gets
        // its chance before the thumbnail.
        for (const PasteItemDataStruct& entry : raw->getPasteItemDataArray()) {
            if (entry.data.isEmpty() || !CommonPasteboardType::isTypeConformsTo(entry.type, CommonPasteboardType::image))
                continue;
            const QImage image = QImage::fromData(entry.data);
            if (!image.isNull())
                return image;
        }
    }
    return getThumbnailImage();
}

QString PasteItem::getBaseUTType() const
{
    const QString value = baseUniformType();
    return value.isEmpty() ? QString() : value;
}

bool PasteItem::isBaseTypeConformToImage() const
{
    const QString base = getBaseUTType();
    return !base.isNull() && CommonPasteboardType::isTypeConformsTo(base, CommonPasteboardType::image);
}

bool PasteItem::isBaseTypeConformURL() const
{
    const QString base = getBaseUTType();
    return !base.isNull() && CommonPasteboardType::isTypeConformsTo(base, CommonPasteboardType::url);
}

bool PasteItem::isContentEmpty() const
{
    // Tests for null, not for empty: a text that is set to "" still counts as content.
    return text().isNull() && fileUrlData().isNull() && urlData().isNull() && rtfData().isNull() && thumbnailImage().isNull();
}

} // namespace tarnwick
