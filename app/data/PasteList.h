#pragma once

#include "app/data/FetchRequest.h"
#include "app/data/ManagedObject.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarnwick {

class ManagedObjectContext;
class PasteItem;

// The kind of a list as getPasteListType() reports it.
enum class PasteListType : int { All = 0, Normal = 1, Smart = 2 };

// A list: the single "All" list (listType -1), a normal list (0) holding its
// items, or a smart list (1) with a stored rule. Deleting a list leaves its
// items in the history, in no list.
class PasteList final : public ManagedObject {
public:
    static constexpr EntityKind Kind = EntityKind::PasteList;
    static constexpr qint16 AllListType = -1;
    static constexpr qint16 NormalListType = 0;
    static constexpr qint16 SmartListType = 1;

    enum Field : int { Name = 4, ListType, ListStyle, SortWeight, FilterRuleData };
    enum Relationship : int { ItemsRelationship };

    static PasteList* create(ManagedObjectContext& context);

    QString name() const { return stringField(Name); }
    void setName(const QString& value) { setField(Name, value); }
    qint16 listType() const { return qint16(intField(ListType)); }
    void setListType(qint16 value) { setField(ListType, qint64(value)); }
    qint16 listStyle() const { return qint16(intField(ListStyle)); }
    void setListStyle(qint16 value) { setField(ListStyle, qint64(value)); }
    qint16 sortWeight() const { return qint16(intField(SortWeight)); }
    void setSortWeight(qint16 value) { setField(SortWeight, qint64(value)); }
    QByteArray filterRuleData() const { return dataField(FilterRuleData); }
    void setFilterRuleData(const QByteArray& value) { setField(FilterRuleData, value); }

    // The items of a normal list (an item is in at most one list), newest first.
    QList<PasteItem*> items() const;
    void addItemsObject(PasteItem* item);
    void removeItemsObject(PasteItem* item);

    PasteListType getPasteListType() const;

    // The one "All" list, created (and written at once) when the store has
    // none; idempotent, also when several contexts ask at the same time.
    static PasteList* getOrCreateDefaultAllList(ManagedObjectContext& context);
    static PasteList* fetchList(const QString& name, ManagedObjectContext& context);
    // Every list by ascending sortWeight ("All" first), then by id.
    static FetchRequest listFetchRequest();
    static FetchRequest listFetchRequestWithoutAll();
    static FetchRequest fetchRequest() { return FetchRequest(Kind); }

private:
    friend class ManagedObject;
    using ManagedObject::ManagedObject;
};

} // namespace tarnwick
