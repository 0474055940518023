#pragma once

#include "app/data/FetchRequest.h"
#include "app/data/ManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

namespace tarnwick {

class Application;
class ManagedObjectContext;
class PasteItemData;
class PasteList;

// One history item. Deleting it deletes its raw data (itemData); its list and
// source application stay.
class PasteItem final : public ManagedObject {
public:
    static constexpr EntityKind Kind = EntityKind::PasteItem;

    enum Field : int {
        // 0..3: the sync attributes of ManagedObject
        Timestamp = 4,
        Text,
        Title,
        AppBundleID,
        BaseUniformType,
        SecondaryUniformType,
        Checksum,
        ColorHex,
        CopyCount,
        UrlData,
        FileUrlData,
        RtfData,
        ThumbnailImage,
        RemovedFromAll,
    };
    enum Relationship : int { ListRelationship, AppRelationship, ItemDataRelationship };

    static PasteItem* create(ManagedObjectContext& context);

    QDateTime timestamp() const { return dateField(Timestamp); }
    void setTimestamp(const QDateTime& value) { setField(Timestamp, value); }
    QString text() const { return stringField(Text); }
    void setText(const QString& value) { setField(Text, value); }
    QString title() const { return stringField(Title); }
    void setTitle(const QString& value) { setField(Title, value); }
    QString appBundleID() const { return stringField(AppBundleID); }
    void setAppBundleID(const QString& value) { setField(AppBundleID, value); }
    QString baseUniformType() const { return stringField(BaseUniformType); }
    void setBaseUniformType(const QString& value) { setField(BaseUniformType, value); }
    QString secondaryUniformType() const { return stringField(SecondaryUniformType); }
    void setSecondaryUniformType(const QString& value) { setField(SecondaryUniformType, value); }
    QString checksum() const { return stringField(Checksum); }
    void setChecksum(const QString& value) { setField(Checksum, value); }
    qint32 colorHex() const { return qint32(intField(ColorHex)); }
    void setColorHex(qint32 value) { setField(ColorHex, qint64(value)); }
    qint64 copyCount() const { return intField(CopyCount); }
    void setCopyCount(qint64 value) { setField(CopyCount, value); }
    QByteArray urlData() const { return dataField(UrlData); }
    void setUrlData(const QByteArray& value) { setField(UrlData, value); }
    QByteArray fileUrlData() const { return dataField(FileUrlData); }
    void setFileUrlData(const QByteArray& value) { setField(FileUrlData, value); }
    QByteArray rtfData() const { return dataField(RtfData); }
    void setRtfData(const QByteArray& value) { setField(RtfData, value); }
    QByteArray thumbnailImage() const { return dataField(ThumbnailImage); }
    void setThumbnailImage(const QByteArray& value) { setField(ThumbnailImage, value); }
    bool removedFromAll() const { return boolField(RemovedFromAll); }
    void setRemovedFromAll(bool value) { setField(RemovedFromAll, value); }

    PasteList* list() const;
    void setList(PasteList* list);
    Application* app() const;
    void setApp(Application* app);
    PasteItemData* itemData() const;
    void setItemData(PasteItemData* itemData);

    // Read-only, computed: characters (grapheme clusters) of text, 0 without
    // text; the name of the item's list, empty without one.
    qint64 textLength() const;
    QString listName() const;

    // The item with this checksum in the context (its unsaved items included), or nullptr.
    static PasteItem* fetchPasteItem(const QString& checksum, ManagedObjectContext& context);
    static FetchRequest fetchRequest() { return FetchRequest(Kind); }

    // Takes the item out of "All": one in a list stays there and is only
    // marked as gone from "All"; any other is deleted.
    void removeFromAll(ManagedObjectContext& context);

    QString getTitle() const;     // null when absent or empty
    QString getPlainText() const; // null when absent
    QUrl getURL() const;          // from urlData; invalid when absent
    void saveURL(const QUrl& url);
    QImage getThumbnailImage() const;
    // The full picture: the first stored image representation that decodes, else the thumbnail.
    QImage getImage() const;
    QString getBaseUTType() const;
    bool isBaseTypeConformToImage() const;
    bool isBaseTypeConformURL() const;
    // No text, file URL data, URL data, RTF data or thumbnail.
    bool isContentEmpty() const;

protected:
    Value derivedValue(const QString& key) const override;

private:
    friend class ManagedObject;
    using ManagedObject::ManagedObject;
};

} // namespace tarnwick
