#pragma once

#include "app/data/EntityDescription.h"
#include "app/data/ObjectID.h"
#include "app/data/Predicate.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

namespace tarnwick {

class ManagedObjectContext;

// One stored object, owned by the context that fetched or inserted it and used
// only on that context's thread. Values are read from the store on first use
// (a fault until then); changes stay in memory until the context saves.
// A null QString / QByteArray / QDateTime means "not set".
// Every entity carries the four sync attributes: synced, recordID, recordData, updateDate.
class ManagedObject {
public:
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    ObjectID objectID() const { return m_id; }
    EntityKind entityKind() const { return m_id.entity(); }
    const EntityDescription& entity() const;
    ManagedObjectContext* managedObjectContext() const { return m_context; }

    bool isInserted() const { return m_inserted; }
    bool isUpdated() const;
    bool isDeleted() const { return m_deleted; }
    bool hasChanges() const { return m_inserted || m_deleted || isUpdated(); }
    bool isFault() const { return !m_loaded; }
    // The object no longer exists in the store (deleted here and saved, or elsewhere).
    bool isGone() const { return m_gone; }

    // Key-value access by the model's names: an attribute, or a to-one
    // relationship (its ObjectID, null when empty). Unknown keys read null.
    Value value(const QString& key) const;
    void setValue(const QString& key, const Value& value);
    // "app.bundleID": one to-one step, then a key of the related object.
    Value valueForKeyPath(const QString& keyPath) const;
    // Names of the attributes and relationships changed since the last save.
    QStringList changedKeys() const;

    ManagedObject* relatedObject(const QString& relationship) const;
    void setRelatedObject(const QString& relationship, ManagedObject* object);

    bool synced() const;
    void setSynced(bool synced);
    QString recordID() const;
    void setRecordID(const QString& recordID);
    QByteArray recordData() const;
    void setRecordData(const QByteArray& recordData);
    QDateTime updateDate() const;
    void setUpdateDate(const QDateTime& updateDate);

    // The touch step before a save: updateDate = now, synced = false.
    void markChangedForSync();

protected:
    ManagedObject(ManagedObjectContext* context, ObjectID id);

    // Typed access by field index (attributes first, in model order).
    Value field(int index) const;
    void setField(int index, const Value& value);
    QString stringField(int index) const;
    QByteArray dataField(int index) const;
    QDateTime dateField(int index) const;
    qint64 intField(int index) const;
    bool boolField(int index) const;

    ManagedObject* related(int relationshipIndex) const;
    void setRelated(int relationshipIndex, ManagedObject* object);

    // Read-only computed keys of an entity ("textLength"); null when unknown.
    virtual Value derivedValue(const QString& key) const;

private:
    friend class ManagedObjectContext;
    friend class ContextEngine;

    static ManagedObject* make(ManagedObjectContext* context, ObjectID id);
    void ensureLoaded() const;
    int fieldOf(const QString& key) const;

    ManagedObjectContext* m_context;
    ObjectID m_id;
    mutable std::vector<Value> m_values;  // attributes, then to-one relationships stored here
    std::vector<bool> m_dirty;            // same indexing
    mutable bool m_loaded = false;
    bool m_inserted = false;
    bool m_deleted = false;
    bool m_gone = false;
};

} // namespace tarnwick
