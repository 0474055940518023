#pragma once

#include "app/data/ManagedObjectContext.h"
#include "app/data/ObjectID.h"
#include "app/data/PersistentHistoryToken.h"
#include "app/data/PersistentHistoryTransaction.h"
#include "app/data/Predicate.h"
#include "app/data/SqliteConnection.h"
#include "app/data/StoreResult.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnwick {

class ContextEngine;

// The database behind every context of one controller: opening and
// checking the file, the schema and its migrations, the id counter, pooled
// connections, atomic saves with their history, and telling the other
// contexts what a save changed.
class SqliteStore {
public:
    static constexpr int SchemaVersion = 1;

    explicit SqliteStore(QString path);
    ~SqliteStore();

    const QString& path() const { return m_path; }
    // Checks the file read-only first; an unusable file is never written.
    StoreError open();
    bool isOpen() const { return m_open.load(); }
    const QUuid& identifier() const { return m_identifier; }

    std::unique_ptr<SqliteConnection> acquireConnection(StoreError* error);
    void releaseConnection(std::unique_ptr<SqliteConnection> connection);

    // A new row id for an insert; 0 when the store is not open.
    qint64 nextRow();

    struct RowWrite {
        ObjectID id;
        std::vector<std::pair<int, Value>> fields; // field index and value
        QStringList keys;                          // changed keys, for the history
    };
    struct RowDelete {
        ObjectID id;
        bool haveTombstone = false; // else read from the row
        QString recordID;
        QByteArray recordData;
    };
    struct SaveBatch {
        std::vector<RowWrite> inserts;
        std::vector<RowWrite> updates;
        std::vector<RowDelete> deletes;
        QString author;
        QString contextName;
    };
    struct SaveOutcome {
        ObjectsDidChange changes;                  // what was written
        QSet<ObjectID> vanished;                   // updates of rows that no longer existed
        QHash<ObjectID, QList<int>> nullified;     // links cleared because their target was gone
        PersistentHistoryToken token;
    };
    // Writes the batch in one transaction; on success tells the other
    // contexts and the remote-change handler.
    StoreResult<SaveOutcome> save(SqliteConnection& connection, const SaveBatch& batch, ContextEngine* source);

    // In one write transaction: the first object of the entity matching the
    // predicate, or a new one with the given fields inserted and committed.
    StoreResult<ObjectID> findOrInsert(SqliteConnection& connection, EntityKind entity, const Predicate& predicate,
                                       const std::vector<std::pair<int, Value>>& fields, const QString& author);

    void registerContext(ContextEngine* context);
    void unregisterContext(ContextEngine* context);
    void setRemoteChangeHandler(std::function<void(const PersistentHistoryToken&)> handler);

    PersistentHistoryToken currentToken(SqliteConnection& connection) const;
    StoreResult<QList<PersistentHistoryTransaction>> historyAfter(SqliteConnection& connection,
                                                                  const PersistentHistoryToken& token) const;
    StoreResult<void> deleteHistoryBefore(SqliteConnection& connection, const PersistentHistoryToken& token);

private:
    StoreError checkExistingFile() const;
    StoreError migrate(SqliteConnection& connection);
    bool configure(SqliteConnection& connection) const;
    void broadcast(const ObjectsDidChange& changes, ContextEngine* source);
    void notifyRemoteChange(const PersistentHistoryToken& token);
    bool writeRow(SqliteConnection& connection, const RowWrite& row, bool insert, const QSet<ObjectID>& batchInserts,
                  QList<int>* nullified, bool* vanished, QString* error);
    bool rowExists(SqliteConnection& connection, const ObjectID& id);
    bool recordHistory(SqliteConnection& connection, const QString& author, const QString& contextName,
                       const QList<PersistentHistoryChange>& changes, qint64* transaction, QString* error);

    QString m_path;
    std::atomic<bool> m_open{false};
    QUuid m_identifier;
    std::atomic<qint64> m_nextRow{0};

    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<SqliteConnection>> m_pool;

    std::mutex m_contextsMutex;
    std::vector<ContextEngine*> m_contexts;
    std::function<void(const PersistentHistoryToken&)> m_remoteChange;
};

} // namespace tarnwick
