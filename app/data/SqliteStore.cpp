/*
 * Keeps entity rows and a history of their changes in one SQLite database, and tells registered
 * contexts and a handler what was committed. open() comes first: it checks an existing file,
 * brings the schema up to date, settles the next free row id and starts a thread that builds the
 * search index. After that, connections are borrowed with acquireConnection(), passed to the data
 * methods and handed back with releaseConnection(). save() and findOrInsert() write rows and
 * history in one transaction, and inform others after the commit. The pool, the context registry
 * with its handler, and the builder thread each have their own mutex, while row ids come from one
 * counter shared by all entities.
 */
#include "app/data/SqliteStore.h"

#include "app/data/ContextEngine.h"
#include "app/data/EntitySqlMapping.h"
#include "platform/Clock.h"
#include "platform/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace tarnwick {

namespace {

// The logger is a function-local static, so it is built on first use and its initialisation is
// thread-safe. That matters because the index builder thread logs through it as well.
const Logger& storeLog()
{
    static const Logger log(QStringLiteral("PersistenceController"));
    return log;
}

StoreError sqliteError(const QString& what, const QString& detail)
{
    return StoreError(StoreError::Code::Sqlite, what + QStringLiteral(": ") + detail);
}

// Each byte is widened to quint32 before the shift, since a plain int could overflow when the top
// byte is 128 or more. The bytes 00 00 10 00 give 4096.
quint32 bigEndian32(const unsigned char* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Tables that do not belong to an entity, created by schema step 1. AUTOINCREMENT keeps SQLite
// from reusing a transaction number after old history is deleted, so a number held in a token
// never comes to mean a later transaction. The cascade from HistoryTransaction to HistoryChange
// works just on connections with foreign_keys switched on, which configure() does.
const char* const historySchema[] = {
    "CREATE TABLE \"Meta\"(key TEXT PRIMARY KEY, value) WITHOUT ROWID",
    "CREATE TABLE \"HistoryTransaction\"(id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp INTEGER NOT NULL, "
    "author TEXT, contextName TEXT)",
    "CREATE TABLE \"HistoryChange\"(id INTEGER PRIMARY KEY, txn INTEGER NOT NULL REFERENCES "
    "\"HistoryTransaction\"(id) ON DELETE CASCADE, entity INTEGER NOT NULL, row INTEGER NOT NULL, "
    "type INTEGER NOT NULL, keys TEXT, recordID TEXT, recordData BLOB)",
    "CREATE INDEX \"HistoryChange_txn\" ON \"HistoryChange\"(txn)",
};

// Applies the schema of version `to` over version `to - 1`. Every step runs
// inside the migration's one transaction.
bool migrateTo(SqliteConnection& connection, int to)
{
    // Step 1 builds everything from nothing. A version without a branch here falls through to the
    // final false, so raising SchemaVersion needs a matching branch or migrate() fails.
    if (to == 1) {
        for (const char* statement : historySchema) {
            if (!connection.exec(statement))
                return false;
        }
        // Entity tables come from the same EntityTable descriptions that the reads and writes
        // below use, so a change there alters what a new database gets but not one that already
        // passed this step.
        for (const EntityDescription* entity : EntityDescription::all()) {
            for (const QString& statement : EntityTable::forKind(entity->kind()).createStatements()) {
                if (!connection.exec(statement.toUtf8().constData()))
                    return false;
            }
        }
        // The identifier is drawn once, when the database is created. It goes into each history
        // token, which is how historyAfter() and deleteHistoryBefore() recognise a token from a
        // different store.
        SqliteQuery identifier(connection, QStringLiteral("INSERT INTO \"Meta\"(key, value) VALUES('storeIdentifier', ?)"));
        identifier.bindText(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!identifier.run())
            return false;
        // Row ids start at 1, which leaves 0 free as nextRow()'s answer while the store is not
        // open.
        SqliteQuery counter(connection, QStringLiteral("INSERT INTO \"Meta\"(key, value) VALUES('nextObjectID', 1)"));
        return counter.run();
    }
    return false;
}

// Builds the INSERT with columns in a fixed order: id, then the stored fields, then the folded
// columns. writeRow() binds by position in this same order, so the two must change together. Two
// stored fields and one folded column give four columns and four marks.
QString insertSql(const EntityTable& table)
{
    QStringList columns{QStringLiteral("id")};
    for (int field : table.storedFields())
        columns << table.column(field);
    for (const EntityTable::FoldedColumn& folded : table.foldedColumns())
        columns << folded.column;
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO ") + table.table() + QLatin1Char('(') + columns.join(QStringLiteral(", "))
           + QStringLiteral(") VALUES(") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

SqliteStore::SqliteStore(QString path) : m_path(std::move(path)) {}

// The order matters: the builder thread uses m_searchIndex and puts its connection back into the
// pool when it ends. It is therefore told to stop, then joined, and the pool is emptied last, when
// that thread can no longer add to it.
SqliteStore::~SqliteStore()
{
    m_searchIndex.cancelBuild();
    waitForSearchIndex();
    std::lock_guard lock(m_poolMutex);
    m_pool.clear();
}

// Blocks until the index builder has ended, whether it succeeded or not. After the join the thread
// is no longer joinable, so later calls return at once, as do calls made before open() started it.
// A second caller waits on the mutex while the first one joins.
void SqliteStore::waitForSearchIndex()
{
    std::lock_guard lock(m_builderMutex);
    if (m_builder.joinable())
        m_builder.join();
}

// Judges a file before anything opens it for writing, going from cheap checks on the raw header to
// queries over a read-only connection. A default StoreError means the file can be used. The steps
// are ordered so that a damaged, foreign or newer file each gets its own error code.
StoreError SqliteStore::checkExistingFile() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return StoreError(StoreError::Code::CannotOpen, QStringLiteral("The database file cannot be read: ") + file.errorString());
    const qint64 size = file.size();
    // SQLite treats a file of zero bytes as an empty database, so this counts as new and migrate()
    // will fill it.
    if (size == 0)
        return {};
    // The SQLite header takes the first 100 bytes of the file, and the fields read below all lie
    // inside it.
    const QByteArray header = file.read(100);
    file.close();
    // The explicit length of 16 keeps the terminating zero byte, which is part of the signature.
    // Building the array from the literal alone would stop before it.
    static const QByteArray magic("SQLite format 3\0", 16);
    if (header.size() < 16) {
        // A short file that begins like the signature is a database cut off early, while any other
        // short content was never one. Ten bytes reading "SQLite for" count as truncated, ten
        // bytes of other text as not a database.
        if (magic.startsWith(header))
            return StoreError(StoreError::Code::Truncated, QStringLiteral("The database file is truncated."));
        return StoreError(StoreError::Code::NotADatabase, QStringLiteral("The file is not a database."));
    }
    if (!header.startsWith(magic))
        return StoreError(StoreError::Code::NotADatabase, QStringLiteral("The file is not a database."));
    if (header.size() < 100)
        return StoreError(StoreError::Code::Truncated, QStringLiteral("The database file is truncated."));
    const auto* bytes = reinterpret_cast<const unsigned char*>(header.constData());
    // The page size is stored big-endian in two bytes, which cannot hold 65536, so the format
    // writes 1 for it. The bytes 10 00 give 4096.
    quint32 pageSize = (quint32(bytes[16]) << 8) | quint32(bytes[17]);
    if (pageSize == 1)
        pageSize = 65536;
    // A valid size is a power of two from 512 to 65536. A power of two shares no bit with the
    // number below it: 4096 & 4095 is 0, but 5000 & 4999 is not. This also keeps zero away from
    // the modulo further down.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return StoreError(StoreError::Code::NotADatabase, QStringLiteral("The database header is damaged."));
    // Pages still in the write-ahead log are the engine's to recover; only a
    // file without pending log can be judged by its own size.
    const QFileInfo wal(m_path + QStringLiteral("-wal"));
    const bool pendingLog = wal.exists() && wal.size() > 0;
    if (!pendingLog) {
        // A database file consists of whole pages. With pages of 4096 bytes, a file of 10000 bytes
        // leaves 1808 over and so was cut inside a page.
        if (size % pageSize != 0)
            return StoreError(StoreError::Code::Truncated, QStringLiteral("The database file is truncated."));
        const quint32 changeCounter = bigEndian32(bytes + 24);
        const quint32 pageCount = bigEndian32(bytes + 28);
        const quint32 validFor = bigEndian32(bytes + 92);
        // The page count in the header can be relied on just when the version-valid-for number
        // equals the change counter, as older writers may leave it stale. With 10 pages of 4096
        // bytes the file needs 40960 bytes, so one of 36864 has lost its last page. The product is
        // taken in 64 bits because it can exceed 32.
        if (validFor == changeCounter && pageCount > 0 && qint64(pageCount) * pageSize > size)
            return StoreError(StoreError::Code::Truncated, QStringLiteral("The database file is truncated."));
    }

    QString message;
    int code = 0;
    auto readOnly = SqliteConnection::open(m_path, SQLITE_OPEN_READONLY, &message, &code);
    if (!readOnly)
        return StoreError(StoreError::Code::CannotOpen, QStringLiteral("The database cannot be opened: ") + message);
    // Starts at -1 so that a query yielding no row is told apart from a stored version of 0, which
    // means a database without a schema.
    int version = -1;
    {
        SqliteQuery query(*readOnly, QStringLiteral("PRAGMA user_version"));
        if (query.next())
            version = int(query.intValue(0));
        if (!query.ok() || version < 0) {
            // The low byte is the primary result code, and extended codes add detail above it.
            // SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff is 11, which is SQLITE_CORRUPT.
            const int rc = readOnly->lastErrorCode() & 0xff;
            if (rc == SQLITE_NOTADB)
                return StoreError(StoreError::Code::NotADatabase, QStringLiteral("The file is not a database."));
            if (rc == SQLITE_CORRUPT)
                return StoreError(StoreError::Code::Truncated, QStringLiteral("The database is damaged: ") + readOnly->lastError());
            return StoreError(StoreError::Code::CannotOpen, QStringLiteral("The database cannot be read: ") + readOnly->lastError());
        }
    }
    // Checked before the tables, because a newer schema may have different ones and would
    // otherwise be reported as not being a database of this program.
    if (version > SchemaVersion)
        return StoreError(StoreError::Code::NewerVersion,
                          QStringLiteral("The database was written by a newer version (schema %1, this version reads up to %2).")
                              .arg(version)
                              .arg(SchemaVersion));
    QSet<QString> tables;
    {
        SqliteQuery query(*readOnly, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'"));
        while (query.next())
            tables.insert(query.textValue(0));
        if (!query.ok()) {
            const int rc = readOnly->lastErrorCode() & 0xff;
            if (rc == SQLITE_CORRUPT)
                return StoreError(StoreError::Code::Truncated, QStringLiteral("The database is damaged: ") + readOnly->lastError());
            return StoreError(StoreError::Code::NotADatabase, QStringLiteral("The database cannot be read: ") + readOnly->lastError());
        }
    }
    // Version 0 is SQLite's default, so it says nothing about who made the file. Without tables it
    // is an empty database that migrate() can fill; with tables it belongs to something else and
    // must not be written to.
    if (version == 0) {
        if (!tables.isEmpty())
            return StoreError(StoreError::Code::NotADatabase, QStringLiteral("The file holds another program's database."));
        return {};
    }
    // From version 1 on, migrateTo() has created a table for each described entity, so a missing
    // one shows that the version number was set by someone else.
    for (const EntityDescription* entity : EntityDescription::all()) {
        if (!tables.contains(entity->name()))
            return StoreError(StoreError::Code::NotADatabase, QStringLiteral("The database lacks the table %1.").arg(entity->name()));
    }
    if (!tables.contains(QStringLiteral("Meta")) || !tables.contains(QStringLiteral("HistoryTransaction")))
        return StoreError(StoreError::Code::NotADatabase, QStringLiteral("The database lacks its history tables."));
    return {};
}

// These settings belong to the connection and not to the file, so each connection needs them
// before use. foreign_keys must be set outside a transaction, where SQLite would ignore it. The
// busy timeout is in milliseconds, so a blocked connection waits up to 10 seconds, and the
// negative cache size is in KiB, which makes it 2 MiB. The chain stops at the first statement that
// fails.
bool SqliteStore::configure(SqliteConnection& connection) const
{
    // NORMAL keeps every committed transaction through a crash of the
    // process (the log is written before COMMIT returns); only a power loss
    // can cost the last ones, never consistency. No memory mapping and a
    // small cache per connection: pages then live in the kernel's file cache,
    // which the system reclaims, instead of in the program's resident memory
    // (the search index keeps what searches scan).
    return connection.exec("PRAGMA foreign_keys = ON") && connection.exec("PRAGMA busy_timeout = 10000")
           && connection.exec("PRAGMA synchronous = NORMAL") && connection.exec("PRAGMA mmap_size = 0")
           && connection.exec("PRAGMA cache_size = -2048") && connection.exec("PRAGMA temp_store = MEMORY");
}

// Brings the schema from the stored version to SchemaVersion in one transaction, so the steps and
// the new version number take effect together or not at all. A database at version 0 runs each
// step from 1 upwards, and one already at SchemaVersion returns without a change.
StoreError SqliteStore::migrate(SqliteConnection& connection)
{
    SqliteWriteTransaction transaction(connection);
    if (!transaction.isActive())
        return sqliteError(QStringLiteral("Cannot start the schema update"), transaction.beginError());
    // The version is read inside the transaction although checkExistingFile() has seen it already:
    // a new file skips that check, and another process may have updated the schema in between.
    int version = 0;
    {
        SqliteQuery query(connection, QStringLiteral("PRAGMA user_version"));
        if (!query.next())
            return sqliteError(QStringLiteral("Cannot read the schema version"), connection.lastError());
        version = int(query.intValue(0));
    }
    if (version > SchemaVersion)
        return StoreError(StoreError::Code::NewerVersion, QStringLiteral("The database was written by a newer version."));
    if (version == SchemaVersion)
        return {};
    for (int to = version + 1; to <= SchemaVersion; ++to) {
        if (!migrateTo(connection, to))
            return sqliteError(QStringLiteral("Cannot update the schema to version %1").arg(to), connection.lastError());
    }
    const QByteArray setVersion = "PRAGMA user_version = " + QByteArray::number(SchemaVersion);
    if (!connection.exec(setVersion.constData()))
        return sqliteError(QStringLiteral("Cannot store the schema version"), connection.lastError());
    QString error;
    if (!transaction.commit(&error))
        return sqliteError(QStringLiteral("Cannot commit the schema update"), error);
    return {};
}

// Prepares the file and its schema on one connection, then puts that connection into the pool and
// starts the index build. m_open is set near the end, so after a failure the store stays closed
// and open() can be called again. A call on an open store returns at once, which also keeps a
// second thread from being assigned over a joinable m_builder, as that would end the program.
StoreError SqliteStore::open()
{
    if (m_open)
        return {};
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return StoreError(StoreError::Code::CannotOpen, QStringLiteral("The database folder cannot be created."));
    QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A file that does not exist yet has nothing to check and is created by the open below.
    if (info.exists()) {
        const StoreError error = checkExistingFile();
        if (error.isError())
            return error;
    }

    QString message;
    auto connection = SqliteConnection::open(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &message);
    if (!connection)
        return StoreError(StoreError::Code::CannotOpen, QStringLiteral("The database cannot be opened: ") + message);
    {
        SqliteQuery mode(*connection, QStringLiteral("PRAGMA journal_mode = WAL"));
        if (!mode.next() || mode.textValue(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            return sqliteError(QStringLiteral("Cannot switch the database to write-ahead logging"), connection->lastError());
    }
    if (!configure(*connection))
        return sqliteError(QStringLiteral("Cannot configure the database"), connection->lastError());
    const StoreError migration = migrate(*connection);
    if (migration.isError())
        return migration;

    qint64 next = 1;
    {
        SqliteQuery query(*connection, QStringLiteral("SELECT key, value FROM \"Meta\""));
        // Keys other than these two are skipped. qMax keeps the counter at 1 or above whatever the
        // table holds.
        while (query.next()) {
            const QString key = query.textValue(0);
            if (key == QLatin1String("storeIdentifier"))
                m_identifier = QUuid::fromString(query.textValue(1));
            else if (key == QLatin1String("nextObjectID"))
                next = qMax(next, query.intValue(1));
        }
        if (!query.ok())
            return sqliteError(QStringLiteral("Cannot read the store's identity"), connection->lastError());
    }
    // Never hand out an id that a row already has, whatever the counter says.
    for (const EntityDescription* entity : EntityDescription::all()) {
        // max(id) yields one row even for an empty table, with NULL in it, hence the null check.
        // With a stored counter of 40 and a highest row of 57, the next id becomes 58. The stored
        // counter is still needed, since it also covers ids whose rows have been deleted.
        SqliteQuery query(*connection, QStringLiteral("SELECT max(id) FROM ") + EntityTable::forKind(entity->kind()).table());
        if (query.next() && !query.isNull(0))
            next = qMax(next, query.intValue(0) + 1);
    }
    m_nextRow = next;
    releaseConnection(std::move(connection));
    // Copied text lives here: only the user may read it.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        // The log and shared-memory files hold or describe the same content as the database, so
        // they get the same permissions, provided they exist at this point.
        if (QFileInfo::exists(m_path + suffix))
            QFile::setPermissions(m_path + suffix, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Must come before the thread starts, because the thread calls acquireConnection(), which
    // refuses to work while m_open is false.
    m_open = true;
    std::lock_guard lock(m_builderMutex);
    // The build runs on a connection of its own, so open() returns without waiting for it. The
    // lambda uses this, which the destructor keeps alive by joining the thread.
    m_builder = std::thread([this] {
        StoreError error;
        auto connection = acquireConnection(&error);
        if (!connection)
            return;
        // A cancelled build also returns false, but that is the normal way to stop early and is
        // not logged.
        if (!m_searchIndex.build(*connection) && !m_searchIndex.isCancelled())
            storeLog().error("Building the search index failed: %{public}s", {connection->lastError()});
        releaseConnection(std::move(connection));
    });
    return {};
}

// Hands over a pooled connection or opens a new one, and ownership passes to the caller. It
// returns null on failure and fills in error if one was given. The pool lock is released before a
// new connection is opened, so slow file work does not hold up other threads.
std::unique_ptr<SqliteConnection> SqliteStore::acquireConnection(StoreError* error)
{
    if (!m_open) {
        if (error)
            *error = StoreError(StoreError::Code::NotLoaded, QStringLiteral("The store is not loaded."));
        return nullptr;
    }
    {
        std::lock_guard lock(m_poolMutex);
        if (!m_pool.empty()) {
            auto connection = std::move(m_pool.back());
            m_pool.pop_back();
            return connection;
        }
    }
    QString message;
    // SQLITE_OPEN_CREATE is left out on purpose here: if the file has disappeared, opening fails
    // instead of producing an empty database without a schema.
    auto connection = SqliteConnection::open(m_path, SQLITE_OPEN_READWRITE, &message);
    if (!connection || !configure(*connection)) {
        if (error)
            *error = StoreError(StoreError::Code::CannotOpen, QStringLiteral("The database cannot be opened: ") + message);
        return nullptr;
    }
    return connection;
}

// Takes ownership back. At most 8 idle connections are kept, and one returned to a full pool is
// destroyed with the parameter. Null is accepted, so callers can pass on whatever they got.
void SqliteStore::releaseConnection(std::unique_ptr<SqliteConnection> connection)
{
    if (!connection)
        return;
    std::lock_guard lock(m_poolMutex);
    if (m_pool.size() < 8)
        m_pool.push_back(std::move(connection));
}

// Reserves an id by returning the old counter value and raising it in one atomic step, so two
// threads cannot get the same one. At 58 it returns 58 and leaves 59. An id whose insert fails is
// not given out again while the store is open, so gaps are normal.
qint64 SqliteStore::nextRow()
{
    if (!m_open)
        return 0;
    return m_nextRow.fetch_add(1);
}

// The store keeps the bare pointer and does not own the context. It must be unregistered before it
// is destroyed, or broadcast() would call into a dead object.
void SqliteStore::registerContext(ContextEngine* context)
{
    std::lock_guard lock(m_contextsMutex);
    m_contexts.push_back(context);
}

void SqliteStore::unregisterContext(ContextEngine* context)
{
    std::lock_guard lock(m_contextsMutex);
    std::erase(m_contexts, context);
}

void SqliteStore::setRemoteChangeHandler(std::function<void(const PersistentHistoryToken&)> handler)
{
    std::lock_guard lock(m_contextsMutex);
    m_remoteChange = std::move(handler);
}

// Passes committed changes to each registered context but the one that made them. A null source
// matches no context, so then all of them are told.
void SqliteStore::broadcast(const ObjectsDidChange& changes, ContextEngine* source)
{
    if (changes.isEmpty())
        return;
    // Receiving only queues the ids (and posts to the GUI thread); no signal
    // is emitted while the registry is locked.
    std::lock_guard lock(m_contextsMutex);
    for (ContextEngine* context : m_contexts) {
        if (context != source)
            context->receive(changes);
    }
}

// Copies the handler under the lock and calls it after the lock is released, so it may register
// contexts or replace itself. A handler that was just replaced can therefore still get one last
// call.
void SqliteStore::notifyRemoteChange(const PersistentHistoryToken& token)
{
    std::function<void(const PersistentHistoryToken&)> handler;
    {
        std::lock_guard lock(m_contextsMutex);
        handler = m_remoteChange;
    }
    if (handler)
        handler(token);
}

bool SqliteStore::rowExists(SqliteConnection& connection, const ObjectID& id)
{
    SqliteQuery query(connection, QStringLiteral("SELECT 1 FROM ") + EntityTable::forKind(id.entity()).table() + QStringLiteral(" WHERE id = ?"));
    query.bindInt(1, id.row());
    return query.next();
}

// Writes one row inside the caller's transaction. It first clears dead links and works out folded
// texts, then inserts or updates. Fields whose link was cleared are added to nullified so that the
// caller can correct its own copy. A row that no longer exists is no error for an update: vanished
// is set and the result is still true.
bool SqliteStore::writeRow(SqliteConnection& connection, const RowWrite& row, bool insert, const QSet<ObjectID>& batchInserts,
                           QList<int>* nullified, bool* vanished, QString* error)
{
    const EntityTable& table = EntityTable::forKind(row.id.entity());
    std::vector<std::pair<int, Value>> fields = row.fields;
    // A link to an object that is gone (deleted by another context meanwhile)
    // is cleared, as its delete rule would have done.
    for (auto& [field, value] : fields) {
        if (!table.isRelationshipField(field) || value.isNull())
            continue;
        const ObjectID target = value.value<ObjectID>();
        // A target from the same batch may be inserted after this row and not be in its table yet,
        // so the id set is asked before the table. save() runs deletes first, so links to rows
        // deleted in the same batch are cleared as well.
        if (!batchInserts.contains(target) && !rowExists(connection, target)) {
            value = Value();
            nullified->append(field);
        }
    }
    QList<std::pair<QString, QString>> folds; // column, folded text (null for not set)
    // A folded column repeats its source field in searchable form and has to change whenever the
    // source does. Fields not in this write add nothing here, which leaves their folded columns as
    // they are in an update.
    for (const EntityTable::FoldedColumn& folded : table.foldedColumns()) {
        for (const auto& [field, value] : fields) {
            if (field == folded.sourceField) {
                folds.append({folded.column, value.isNull() ? QString() : foldText(value.toString(), folded.options)});
                break;
            }
        }
    }

    if (insert) {
        // The vector is indexed by field number and not by column position. Defaults go in first
        // and the given values overwrite them, so a field missing from row.fields is stored with
        // its default.
        std::vector<Value> values(size_t(table.fieldCount()));
        for (int field : table.storedFields())
            values[size_t(field)] = table.defaultValue(field);
        for (const auto& [field, value] : fields)
            values[size_t(field)] = value;
        SqliteQuery query(connection, insertSql(table));
        int index = 1;
        query.bindInt(index++, row.id.row());
        for (int field : table.storedFields())
            query.bind(index++, values[size_t(field)]);
        // Folds from values and not from folds, because a source field that was left at its
        // default has no entry in folds but still needs its folded text.
        for (const EntityTable::FoldedColumn& folded : table.foldedColumns()) {
            const Value& source = values[size_t(folded.sourceField)];
            query.bindText(index++, source.isNull() ? QString() : foldText(source.toString(), folded.options));
        }
        if (!query.run()) {
            *error = query.error();
            return false;
        }
        return true;
    }

    QStringList assignments;
    for (const auto& [field, value] : fields) {
        Q_UNUSED(value);
        // Fields without a column of their own are left out. The binding loop below repeats this
        // test, and both must agree or the values would shift to the wrong marks.
        if (!table.column(field).isEmpty())
            assignments << table.column(field) + QStringLiteral(" = ?");
    }
    for (const auto& fold : folds)
        assignments << fold.first + QStringLiteral(" = ?");
    // An UPDATE needs at least one assignment, so with no columns to set just the row's existence
    // is checked.
    if (assignments.isEmpty()) {
        *vanished = !rowExists(connection, row.id);
        return true;
    }
    SqliteQuery query(connection, QStringLiteral("UPDATE ") + table.table() + QStringLiteral(" SET ")
                                      + assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?"));
    // Marks are numbered from 1 in the order the assignments were added. Two fields with columns
    // and one fold take 1, 2 and 3, which leaves 4 for the id in the WHERE clause.
    int index = 1;
    for (const auto& [field, value] : fields) {
        if (!table.column(field).isEmpty())
            query.bind(index++, value);
    }
    for (const auto& fold : folds)
        query.bindText(index++, fold.second);
    query.bindInt(index, row.id.row());
    if (!query.run()) {
        *error = query.error();
        return false;
    }
    *vanished = connection.changes() == 0;
    // SQLite counts a matched row as changed even when its values stay the same, so a count of
    // zero means that the row is gone.
    return true;
}

// Adds one HistoryTransaction row and one HistoryChange row for each change, and returns the new
// transaction number. It has to run inside the transaction that wrote the rows, so that data and
// history cannot come apart. On failure the caller must not commit.
bool SqliteStore::recordHistory(SqliteConnection& connection, const QString& author, const QString& contextName,
                                const QList<PersistentHistoryChange>& changes, qint64* transaction, QString* error)
{
    {
        SqliteQuery query(connection, QStringLiteral("INSERT INTO \"HistoryTransaction\"(timestamp, author, contextName) VALUES(?, ?, ?)"));
        query.bindInt(1, Clock::current().now().toMSecsSinceEpoch());
        query.bindText(2, author);
        query.bindText(3, contextName);
        if (!query.run()) {
            *error = query.error();
            return false;
        }
        *transaction = connection.lastInsertRowId();
    }
    for (const PersistentHistoryChange& change : changes) {
        SqliteQuery query(connection, QStringLiteral("INSERT INTO \"HistoryChange\"(txn, entity, row, type, keys, recordID, recordData) "
                                                     "VALUES(?, ?, ?, ?, ?, ?, ?)"));
        query.bindInt(1, *transaction);
        query.bindInt(2, int(change.changedObjectID.entity()));
        query.bindInt(3, change.changedObjectID.row());
        query.bindInt(4, int(change.changeType));
        // The names are joined with commas and split again in historyAfter(), so a property name
        // must not contain one. An empty list is bound as a null string.
        query.bindText(5, change.updatedProperties.isEmpty() ? QString() : change.updatedProperties.join(QLatin1Char(',')));
        query.bind(6, change.tombstone.value(QStringLiteral("recordID")));
        query.bind(7, change.tombstone.value(QStringLiteral("recordData")));
        if (!query.run()) {
            *error = query.error();
            return false;
        }
    }
    // Saves the next free id along with the rows that used up the earlier ones. max() keeps a
    // lower value from setting it back. After ids 58 and 59 were handed out it stores 60, so 59 is
    // not used again after a restart even if its row was deleted.
    SqliteQuery counter(connection, QStringLiteral("UPDATE \"Meta\" SET value = max(value, ?) WHERE key = 'nextObjectID'"));
    counter.bindInt(1, m_nextRow.load());
    if (!counter.run()) {
        *error = counter.error();
        return false;
    }
    return true;
}

// Applies a batch in one transaction: deletes, inserts, updates, then the history. Any error
// returns before the commit. The index, the other contexts and the handler hear of the changes
// after the commit, so they do not learn of rows that were never stored. The outcome reports
// cleared links and vanished rows to the caller.
StoreResult<SqliteStore::SaveOutcome> SqliteStore::save(SqliteConnection& connection, const SaveBatch& batch, ContextEngine* source)
{
    SaveOutcome outcome;
    QList<PersistentHistoryChange> history;
    QString error;
    {
        SqliteWriteTransaction transaction(connection);
        if (!transaction.isActive())
            return sqliteError(QStringLiteral("Cannot start saving"), transaction.beginError());

        for (const RowDelete& row : batch.deletes) {
            const EntityTable& table = EntityTable::forKind(row.id.entity());
            // RETURNING hands back the deleted row's values in the same statement, so no earlier
            // SELECT is needed. It requires both columns in the table of each entity that can be
            // deleted.
            SqliteQuery query(connection, QStringLiteral("DELETE FROM ") + table.table()
                                              + QStringLiteral(" WHERE id = ? RETURNING \"recordID\", \"recordData\""));
            query.bindInt(1, row.id.row());
            if (!query.next()) {
                if (!query.ok())
                    return sqliteError(QStringLiteral("Cannot delete"), query.error());
                continue; // already gone
            }
            PersistentHistoryChange change;
            change.changedObjectID = row.id;
            change.changeType = PersistentHistoryChangeType::Delete;
            // Values supplied with the delete take precedence over those in the row. They go into
            // the history as the tombstone, because the row itself can no longer be asked.
            const QString recordID = row.haveTombstone ? row.recordID : query.textValue(0);
            const QByteArray recordData = row.haveTombstone ? row.recordData : query.blobValue(1);
            if (!recordID.isNull())
                change.tombstone.insert(QStringLiteral("recordID"), recordID);
            if (!recordData.isNull())
                change.tombstone.insert(QStringLiteral("recordData"), recordData);
            if (!query.run())
                return sqliteError(QStringLiteral("Cannot delete"), query.error());
            history.append(change);
            outcome.changes.deleted.insert(row.id);
        }

        QSet<ObjectID> batchInserts;
        // The ids of all inserts are collected before the first one is written, so rows of one
        // batch can link to each other in any order.
        for (const RowWrite& row : batch.inserts)
            batchInserts.insert(row.id);
        for (const RowWrite& row : batch.inserts) {
            QList<int> nullified;
            bool vanished = false;
            if (!writeRow(connection, row, true, batchInserts, &nullified, &vanished, &error))
                return sqliteError(QStringLiteral("Cannot insert"), error);
            if (!nullified.isEmpty())
                outcome.nullified.insert(row.id, nullified);
            PersistentHistoryChange change;
            change.changedObjectID = row.id;
            change.changeType = PersistentHistoryChangeType::Insert;
            history.append(change);
            outcome.changes.inserted.insert(row.id);
        }
        for (const RowWrite& row : batch.updates) {
            QList<int> nullified;
            bool vanished = false;
            if (!writeRow(connection, row, false, batchInserts, &nullified, &vanished, &error))
                return sqliteError(QStringLiteral("Cannot update"), error);
            if (vanished) {
                // The row was deleted by someone else in the meantime. It gets no history entry
                // and no broadcast, and the caller learns of it through the outcome.
                outcome.vanished.insert(row.id);
                continue;
            }
            if (!nullified.isEmpty())
                outcome.nullified.insert(row.id, nullified);
            PersistentHistoryChange change;
            change.changedObjectID = row.id;
            change.changeType = PersistentHistoryChangeType::Update;
            change.updatedProperties = row.keys;
            history.append(change);
            outcome.changes.updated.insert(row.id);
        }
        // Nothing in the tables changed, for example because each deleted row was already gone. No
        // empty history transaction is written and nobody is notified, but vanished rows are still
        // reported.
        if (history.isEmpty())
            return outcome;
        qint64 transactionNumber = 0;
        if (!recordHistory(connection, batch.author, batch.contextName, history, &transactionNumber, &error))
            return sqliteError(QStringLiteral("Cannot record the history"), error);
        if (!transaction.commit(&error))
            return sqliteError(QStringLiteral("Cannot commit"), error);
        outcome.token = PersistentHistoryToken(m_identifier, transactionNumber);
    }
    std::vector<PasteItemSearchIndex::Change> indexed;
    // Turns written rows into index changes. Other entities and vanished rows are skipped, and
    // cleared links are set to null here too, since row.fields still holds the values from before
    // writeRow() cleared them.
    auto addWrites = [&](const std::vector<RowWrite>& rows, bool inserted) {
        for (const RowWrite& row : rows) {
            if (row.id.entity() != EntityKind::PasteItem || outcome.vanished.contains(row.id))
                continue;
            PasteItemSearchIndex::Change change;
            change.id = row.id.row();
            change.inserted = inserted;
            change.fields = row.fields;
            for (int field : outcome.nullified.value(row.id)) {
                for (auto& entry : change.fields) {
                    if (entry.first == field)
                        entry.second = Value();
                }
            }
            indexed.push_back(std::move(change));
        }
    };
    for (const ObjectID& id : outcome.changes.deleted) {
        if (id.entity() == EntityKind::PasteItem) {
            PasteItemSearchIndex::Change change;
            change.id = id.row();
            change.deleted = true;
            indexed.push_back(std::move(change));
        }
    }
    addWrites(batch.inserts, true);
    addWrites(batch.updates, false);
    m_searchIndex.apply(outcome.token.transactionNumber(), indexed);
    broadcast(outcome.changes, source);
    notifyRemoteChange(outcome.token);
    return outcome;
}

// Returns the row with the lowest id that matches the predicate, or inserts one with the given
// fields. Lookup and insert share one write transaction, so two callers cannot both find nothing
// and both insert. When a row is found, nothing is written, recorded or broadcast.
StoreResult<ObjectID> SqliteStore::findOrInsert(SqliteConnection& connection, EntityKind entity, const Predicate& predicate,
                                                const std::vector<std::pair<int, Value>>& fields, const QString& author)
{
    const EntityTable& table = EntityTable::forKind(entity);
    // The predicate is compiled before the transaction starts, so an unsupported one is refused
    // without taking the write lock.
    const SqlFragment where = compileToSql(predicate, EntitySqlMapping::forKind(entity));
    if (!where.error.isEmpty())
        return StoreError(StoreError::Code::InvalidRequest, where.error);
    ObjectID id;
    PersistentHistoryToken token;
    {
        SqliteWriteTransaction transaction(connection);
        if (!transaction.isActive())
            return sqliteError(QStringLiteral("Cannot start saving"), transaction.beginError());
        {
            SqliteQuery query(connection, QStringLiteral("SELECT t.id FROM ") + table.table() + QStringLiteral(" t WHERE ")
                                              + where.sql + QStringLiteral(" ORDER BY t.id LIMIT 1"));
            for (int i = 0; i < where.bindings.size(); ++i)
                query.bind(i + 1, where.bindings[i]);
            if (query.next())
                return ObjectID(entity, query.intValue(0));
            if (!query.ok())
                return sqliteError(QStringLiteral("Cannot look up"), query.error());
        }
        RowWrite row;
        row.id = ObjectID(entity, nextRow());
        row.fields = fields;
        QList<int> nullified;
        bool vanished = false;
        QString error;
        // The set of batch inserts is empty because this row stands alone, so a link has to point
        // to a row already stored.
        if (!writeRow(connection, row, true, {}, &nullified, &vanished, &error))
            return sqliteError(QStringLiteral("Cannot insert"), error);
        PersistentHistoryChange change;
        change.changedObjectID = row.id;
        change.changeType = PersistentHistoryChangeType::Insert;
        qint64 transactionNumber = 0;
        if (!recordHistory(connection, author, QString(), {change}, &transactionNumber, &error))
            return sqliteError(QStringLiteral("Cannot record the history"), error);
        if (!transaction.commit(&error))
            return sqliteError(QStringLiteral("Cannot commit"), error);
        id = row.id;
        token = PersistentHistoryToken(m_identifier, transactionNumber);
    }
    ObjectsDidChange changes;
    changes.inserted.insert(id);
    // No source is named, so each registered context is told, including one that the caller may be
    // working for.
    broadcast(changes, nullptr);
    notifyRemoteChange(token);
    return id;
}

// The token of the newest transaction. On an empty history max(id) is NULL, and a default token is
// returned.
PersistentHistoryToken SqliteStore::currentToken(SqliteConnection& connection) const
{
    SqliteQuery query(connection, QStringLiteral("SELECT max(id) FROM \"HistoryTransaction\""));
    if (query.next() && !query.isNull(0))
        return PersistentHistoryToken(m_identifier, query.intValue(0));
    return {};
}

// Returns the transactions after the token, oldest first, each with its changes in the order they
// were recorded. The token's own transaction is not included: number 12 gives 13 and later.
StoreResult<QList<PersistentHistoryTransaction>> SqliteStore::historyAfter(SqliteConnection& connection,
                                                                           const PersistentHistoryToken& token) const
{
    // A token of another store (the database was replaced) says nothing about this one: read it all.
    const qint64 after = token.storeIdentifier() == m_identifier ? token.transactionNumber() : 0;
    // Both queries run in one read transaction and so see the same state. Otherwise a save between
    // them could add changes whose transaction the first query had not seen.
    SqliteReadTransaction read(connection);
    QList<PersistentHistoryTransaction> transactions;
    QHash<qint64, int> indexOf;
    {
        SqliteQuery query(connection, QStringLiteral("SELECT id, timestamp, author, contextName FROM \"HistoryTransaction\" "
                                                     "WHERE id > ? ORDER BY id"));
        query.bindInt(1, after);
        while (query.next()) {
            PersistentHistoryTransaction transaction;
            transaction.token = PersistentHistoryToken(m_identifier, query.intValue(0));
            transaction.timestamp = QDateTime::fromMSecsSinceEpoch(query.intValue(1), Qt::UTC);
            transaction.author = query.textValue(2);
            transaction.contextName = query.textValue(3);
            // Maps a transaction number to its place in the list, as numbers can have gaps. With
            // transactions 7 and 9, a change with txn 9 goes to position 1.
            indexOf.insert(query.intValue(0), int(transactions.size()));
            transactions.append(transaction);
        }
        if (!query.ok())
            return sqliteError(QStringLiteral("Cannot read the history"), query.error());
    }
    SqliteQuery query(connection, QStringLiteral("SELECT txn, entity, row, type, keys, recordID, recordData FROM \"HistoryChange\" "
                                                 "WHERE txn > ? ORDER BY txn, id"));
    query.bindInt(1, after);
    while (query.next()) {
        const auto found = indexOf.constFind(query.intValue(0));
        if (found == indexOf.constEnd())
            continue;
        PersistentHistoryChange change;
        change.changedObjectID = ObjectID(EntityKind(query.intValue(1)), query.intValue(2));
        change.changeType = PersistentHistoryChangeType(query.intValue(3));
        const QString keys = query.textValue(4);
        if (!keys.isEmpty())
            change.updatedProperties = keys.split(QLatin1Char(','));
        if (change.changeType == PersistentHistoryChangeType::Delete) {
            if (!query.isNull(5))
                change.tombstone.insert(QStringLiteral("recordID"), query.textValue(5));
            if (!query.isNull(6))
                change.tombstone.insert(QStringLiteral("recordData"), query.blobValue(6));
        }
        transactions[*found].changes.append(change);
    }
    if (!query.ok())
        return sqliteError(QStringLiteral("Cannot read the history"), query.error());
    return transactions;
}

// Deletes the transactions before the token and keeps the token's own: number 12 removes up to 11.
// As 12 stays, currentToken() still has a transaction to report. A null token, or one from another
// store, deletes nothing and counts as success, since its number has no meaning here.
StoreResult<void> SqliteStore::deleteHistoryBefore(SqliteConnection& connection, const PersistentHistoryToken& token)
{
    if (token.isNull() || token.storeIdentifier() != m_identifier)
        return {};
    SqliteWriteTransaction transaction(connection);
    if (!transaction.isActive())
        return sqliteError(QStringLiteral("Cannot start deleting history"), transaction.beginError());
    // Changes go before the transactions they refer to, so no reference is left dangling at any
    // point, and both deletes are committed together.
    SqliteQuery changes(connection, QStringLiteral("DELETE FROM \"HistoryChange\" WHERE txn < ?"));
    changes.bindInt(1, token.transactionNumber());
    if (!changes.run())
        return sqliteError(QStringLiteral("Cannot delete history"), changes.error());
    SqliteQuery transactions(connection, QStringLiteral("DELETE FROM \"HistoryTransaction\" WHERE id < ?"));
    transactions.bindInt(1, token.transactionNumber());
    if (!transactions.run())
        return sqliteError(QStringLiteral("Cannot delete history"), transactions.error());
    QString error;
    if (!transaction.commit(&error))
        return sqliteError(QStringLiteral("Cannot commit"), error);
    storeLog().debug("Deleted history before %{public}s", {token.description()});
    return {};
}

} // namespace tarnwick
