#pragma once

#include "app/data/ObjectID.h"
#include "app/data/PersistentHistoryToken.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tarnwick {

enum class PersistentHistoryChangeType { Insert = 0, Update = 1, Delete = 2 };

struct PersistentHistoryChange {
    ObjectID changedObjectID;
    PersistentHistoryChangeType changeType = PersistentHistoryChangeType::Insert;
    QStringList updatedProperties; // updates: the keys written
    // Deletes: what is left of the object, "recordID" (String) and "recordData" (Data)
    // when it had them; empty for inserts and updates.
    QVariantMap tombstone;
};

// One saved transaction: every change of one save.
struct PersistentHistoryTransaction {
    PersistentHistoryToken token;
    QDateTime timestamp;
    QString author;
    QString contextName;
    QList<PersistentHistoryChange> changes;
};

} // namespace tarnwick
