#pragma once

#include "app/data/ObjectID.h"
#include "app/data/PasteItemData.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace tarnwick {

class ManagedObjectContext;
class PasteItem;

// A value copy of one history item, kept to undo its deletion. It holds no
// stored object, only the id of the item's list, so it stays valid after the
// item is gone. Null texts, data and dates mean "none". Sync attributes and
// the item's own identity are not copied.
struct PasteItemStruct {
    QString appBundleID; // of the item's source application record
    QString baseUniformType;
    QString checksum;
    qint32 colorHex = 0;
    qint64 copyCount = 0;
    QByteArray fileUrlData;
    QByteArray rtfData;
    QString secondaryUniformType;
    QString text;
    QByteArray thumbnailImage;
    QDateTime timestamp;
    QString title;
    QByteArray urlData;
    bool removedFromAll = false;
    ObjectID listObjectID; // null: in no list
    QList<PasteItemDataStruct> pasteItemDataStructArray;

    // The copy of an item, on its context's thread.
    static PasteItemStruct init(const PasteItem& pasteItem);

    // Inserts a new item built from the copy (touched for sync, with fresh raw
    // data) into the context; the caller saves. A source application or list
    // that no longer exists is left out.
    PasteItem* createPasteItem(ManagedObjectContext& context) const;
};

} // namespace tarnwick
