/*
 * Gives all entities one way to read and write their fields by index, by name or by key path.
 * m_values holds attributes first and then relationships, and m_dirty flags changes at the same
 * positions. A fetched object can start as a fault with no values; the first field() or setField()
 * makes the context's engine load it, and if the row no longer exists the object is gone, reads
 * null and ignores writes. A link may be stored on the other side, in which case related() and
 * setRelated() work through the inverse relationship.
 */
#include "app/data/ManagedObject.h"

#include "app/data/Application.h"
#include "app/data/ContextEngine.h"
#include "app/data/EntitySqlMapping.h"
#include "app/data/ExcludeRule.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "app/data/PasteList.h"
#include "app/data/PasteStats.h"
#include "platform/Clock.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Positions shared by all entities, so the model has to keep these attributes first and in this
// order. ContextEngine::save() also reads fields 1 and 2 by number.
enum SyncField : int { SyncedField = 0, RecordIDField = 1, RecordDataField = 2, UpdateDateField = 3 };

bool sameValue(const Value& a, const Value& b)
{
    if (a.isNull() != b.isNull())
        return false;
    if (a.isNull())
        return true;
    if (a.metaType() != b.metaType())
        return false;
    if (a.metaType() == QMetaType::fromType<ObjectID>())
        return a.value<ObjectID>() == b.value<ObjectID>();
    // QString treats a null and an empty string as equal, so without the isNull() test, setting
    // empty text over an unset value would be taken for no change.
    if (a.metaType().id() == QMetaType::QString)
        return a.toString() == b.toString() && a.toString().isNull() == b.toString().isNull();
    return a == b;
}

} // namespace

// m_values stays empty until a load or insert fills it, while m_dirty has its full size from the
// start and can be read on a fault.
ManagedObject::ManagedObject(ManagedObjectContext* context, ObjectID id) : m_context(context), m_id(id)
{
    m_dirty.assign(size_t(EntityTable::forKind(id.entity()).fieldCount()), false);
}

ManagedObject::~ManagedObject() = default;

// The caller takes ownership. The C++ class must fit the entity kind, because callers cast the
// returned objects down to it with static_cast.
ManagedObject* ManagedObject::make(ManagedObjectContext* context, ObjectID id)
{
    switch (id.entity()) {
    case EntityKind::PasteItem:
        return new PasteItem(context, id);
    case EntityKind::PasteList:
        return new PasteList(context, id);
    case EntityKind::PasteStats:
        return new PasteStats(context, id);
    case EntityKind::PasteItemData:
        return new PasteItemData(context, id);
    case EntityKind::Application:
        return new Application(context, id);
    case EntityKind::ExcludeRule:
        return new ExcludeRule(context, id);
    }
    return new PasteItem(context, id);
}

const EntityDescription& ManagedObject::entity() const
{
    return EntityDescription::forKind(m_id.entity());
}

bool ManagedObject::isUpdated() const
{
    // A new object counts as inserted until it is saved, however many of its fields change.
    return !m_inserted && !m_deleted && std::find(m_dirty.begin(), m_dirty.end(), true) != m_dirty.end();
}

void ManagedObject::ensureLoaded() const
{
    // New objects have their values already and gone ones have no row, so neither is read.
    if (!m_loaded && !m_inserted && !m_gone)
        m_context->d->load(const_cast<ManagedObject*>(this));
}

int ManagedObject::fieldOf(const QString& key) const
{
    return EntityTable::forKind(m_id.entity()).fieldIndex(key);
}

Value ManagedObject::field(int index) const
{
    ensureLoaded();
    if (index < 0 || size_t(index) >= m_values.size())
        return Value();
    return m_values[size_t(index)];
}

void ManagedObject::setField(int index, const Value& value)
{
    if (m_gone)
        return;
    ensureLoaded();
    // Loading can discover that the row no longer exists, so the flag is tested again.
    if (m_gone || index < 0 || size_t(index) >= m_values.size())
        return;
    const EntityTable& table = EntityTable::forKind(m_id.entity());
    // Without a column here the link is kept by the other side, which setRelated() handles.
    if (table.column(index).isEmpty())
        return;
    // Compared in stored form, so that writing an equal value marks nothing dirty and causes no
    // update.
    const Value normalised = table.normalise(index, value);
    if (sameValue(m_values[size_t(index)], normalised))
        return;
    m_values[size_t(index)] = normalised;
    m_dirty[size_t(index)] = true;
    m_context->d->fieldChanged(this);
}

QString ManagedObject::stringField(int index) const
{
    const Value value = field(index);
    return value.isNull() ? QString() : value.toString();
}

QByteArray ManagedObject::dataField(int index) const
{
    const Value value = field(index);
    return value.isNull() ? QByteArray() : value.toByteArray();
}

QDateTime ManagedObject::dateField(int index) const
{
    const Value value = field(index);
    return value.isNull() ? QDateTime() : value.toDateTime();
}

// An unset value reads as 0 here and as false in boolField(); only field() tells them apart.
qint64 ManagedObject::intField(int index) const
{
    return field(index).toLongLong();
}

bool ManagedObject::boolField(int index) const
{
    return field(index).toBool();
}

Value ManagedObject::derivedValue(const QString& /*key*/) const
{
    return Value();
}

// Names are tried as computed keys, plain attributes and then relationships. A to-one link stored
// on the other side costs a lookup there, and a to-many relationship reads null.
Value ManagedObject::value(const QString& key) const
{
    const int index = fieldOf(key);
    if (index < 0)
        return derivedValue(key);
    const EntityTable& table = EntityTable::forKind(m_id.entity());
    if (!table.isRelationshipField(index))
        return field(index);
    const RelationshipDescription& relationship = table.relationshipOfField(index);
    if (relationship.toMany)
        return Value();
    if (!table.column(index).isEmpty())
        return field(index);
    if (m_gone)
        return Value();
    const ObjectID id = m_context->d->inverseLookup(this, relationship);
    return id.isNull() ? Value() : QVariant::fromValue(id);
}

void ManagedObject::setValue(const QString& key, const Value& value)
{
    const int index = fieldOf(key);
    if (index < 0)
        return;
    const EntityTable& table = EntityTable::forKind(m_id.entity());
    if (!table.isRelationshipField(index)) {
        setField(index, value);
        return;
    }
    const ObjectID id = value.value<ObjectID>();
    // Turns the field index into a relationship index: with 5 attributes, field 6 is relationship
    // 1. An id that no longer resolves to an object clears the link, just as a null one does.
    setRelated(index - table.attributeCount(), id.isNull() ? nullptr : m_context->existingObject(id));
}

Value ManagedObject::valueForKeyPath(const QString& keyPath) const
{
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return value(keyPath);
    const QString head = keyPath.left(dot);
    const int relationship = entity().relationshipIndex(head);
    if (relationship < 0 || entity().relationships()[relationship].toMany)
        return Value();
    const ManagedObject* target = related(relationship);
    return target ? target->value(keyPath.mid(dot + 1)) : Value();
}

QStringList ManagedObject::changedKeys() const
{
    QStringList keys;
    const EntityTable& table = EntityTable::forKind(m_id.entity());
    for (int field = 0; field < table.fieldCount(); ++field) {
        if (!m_dirty[size_t(field)])
            continue;
        keys << (table.isRelationshipField(field) ? table.relationshipOfField(field).name
                                                  : table.entity().attributes()[field].name);
    }
    return keys;
}

ManagedObject* ManagedObject::related(int relationshipIndex) const
{
    const EntityDescription& description = entity();
    if (relationshipIndex < 0 || relationshipIndex >= description.relationships().size() || m_gone)
        return nullptr;
    const RelationshipDescription& relationship = description.relationships()[relationshipIndex];
    if (relationship.toMany)
        return nullptr;
    ObjectID id;
    // Relationships follow the attributes: with 5 attributes, relationship 0 is field 5.
    if (relationship.storedHere)
        id = field(int(description.attributes().size()) + relationshipIndex).value<ObjectID>();
    else
        id = m_context->d->inverseLookup(this, relationship);
    // Null also for a target marked deleted, since existingObject() does not return it.
    return id.isNull() ? nullptr : m_context->existingObject(id);
}

// Null clears the link. A to-many relationship or an object of the wrong kind is refused without
// any sign to the caller.
void ManagedObject::setRelated(int relationshipIndex, ManagedObject* object)
{
    const EntityDescription& description = entity();
    if (relationshipIndex < 0 || relationshipIndex >= description.relationships().size() || m_gone)
        return;
    const RelationshipDescription& relationship = description.relationships()[relationshipIndex];
    if (relationship.toMany || (object && object->entityKind() != relationship.destination))
        return;
    const RelationshipDescription* inverse = description.inverseOf(relationship);
    const ObjectID targetID = object ? object->objectID() : ObjectID();
    ContextEngine& engine = *m_context->d;
    if (relationship.storedHere) {
        const int field = int(description.attributes().size()) + relationshipIndex;
        // One-to-one: whoever pointed at the target before lets go.
        if (object && inverse && !inverse->toMany) {
            // If A points at T and B is now set to T, A is cleared first, so that T does not end
            // up with two partners.
            for (const ObjectID& other : engine.pointingAt(m_id.entity(), relationship.name, targetID)) {
                if (other == m_id)
                    continue;
                if (ManagedObject* previous = m_context->existingObject(other))
                    previous->setField(field, Value());
            }
        }
        setField(field, object ? QVariant::fromValue(targetID) : Value());
        return;
    }
    // Stored on the other side: move the link there.
    if (!inverse)
        return;
    const EntityTable& otherTable = EntityTable::forKind(relationship.destination);
    const int otherField = otherTable.fieldIndex(inverse->name);
    // The old partner holds the link and has to release it, or two objects would point here.
    ManagedObject* current = related(relationshipIndex);
    if (current && current != object)
        current->setField(otherField, Value());
    // The same call now runs on the side that stores the link and ends in the branch above. This
    // relies on the inverse being stored there.
    if (object)
        object->setRelated(otherField - otherTable.attributeCount(), this);
}

ManagedObject* ManagedObject::relatedObject(const QString& relationship) const
{
    return related(entity().relationshipIndex(relationship));
}

void ManagedObject::setRelatedObject(const QString& relationship, ManagedObject* object)
{
    setRelated(entity().relationshipIndex(relationship), object);
}

bool ManagedObject::synced() const
{
    return boolField(SyncedField);
}

void ManagedObject::setSynced(bool synced)
{
    setField(SyncedField, synced);
}

QString ManagedObject::recordID() const
{
    return stringField(RecordIDField);
}

void ManagedObject::setRecordID(const QString& recordID)
{
    setField(RecordIDField, recordID);
}

QByteArray ManagedObject::recordData() const
{
    return dataField(RecordDataField);
}

void ManagedObject::setRecordData(const QByteArray& recordData)
{
    setField(RecordDataField, recordData);
}

QDateTime ManagedObject::updateDate() const
{
    return dateField(UpdateDateField);
}

void ManagedObject::setUpdateDate(const QDateTime& updateDate)
{
    setField(UpdateDateField, updateDate);
}

void ManagedObject::markChangedForSync()
{
    setUpdateDate(Clock::current().now());
    setSynced(false);
}

} // namespace tarnwick
