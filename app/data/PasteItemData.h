#pragma once

#include "app/data/FetchRequest.h"
#include "app/data/ManagedObject.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarnwick {

class ManagedObjectContext;
class PasteItem;

// One representation of a pasteboard item: its type identifier and its bytes.
struct PasteItemDataStruct {
    QString type;
    QByteArray data;

    friend bool operator==(const PasteItemDataStruct& a, const PasteItemDataStruct& b)
    {
        return a.type == b.type && a.data == b.data;
    }
};

// The raw pasteboard data of one item: its representations in captured order,
// kept in one binary attribute (pasteboardData).
class PasteItemData final : public ManagedObject {
public:
    static constexpr EntityKind Kind = EntityKind::PasteItemData;

    enum Field : int { PasteboardData = 4 };
    enum Relationship : int { ItemRelationship };

    static PasteItemData* create(ManagedObjectContext& context);

    QByteArray pasteboardData() const { return dataField(PasteboardData); }
    void setPasteboardData(const QByteArray& value) { setField(PasteboardData, value); }

    PasteItem* item() const;
    void setItem(PasteItem* item);

    // Stored order; empty when nothing (or nothing readable) is stored.
    QList<PasteItemDataStruct> getPasteItemDataArray() const;
    void savePasteboardData(const QList<PasteItemDataStruct>& pasteItemDataArray);
    // Replaces the data of the first representation of this type, or appends one.
    void saveImageData(const QByteArray& data, const QString& type);

    // The binary form: "TWPD", version 1, count, then per entry type length,
    // type (UTF-8), data length, data; lengths as 32-bit little-endian.
    static QByteArray encode(const QList<PasteItemDataStruct>& entries);
    static bool decode(const QByteArray& bytes, QList<PasteItemDataStruct>* entries);

    static FetchRequest fetchRequest() { return FetchRequest(Kind); }

private:
    friend class ManagedObject;
    using ManagedObject::ManagedObject;
};

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::PasteItemDataStruct)
