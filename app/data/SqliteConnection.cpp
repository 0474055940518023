/*
 * Wraps a SQLite handle, its statements and its transactions in objects whose destructors release
 * them. SqliteConnection owns the handle and caches prepared statements by SQL text. SqliteQuery
 * borrows a statement, expects binding, then stepping, then column reads, and leaves it ready for
 * reuse when destroyed. The transaction classes send their BEGIN and its ending through the same
 * connection, which must outlive the queries and transactions that refer to it.
 */
#include "app/data/SqliteConnection.h"

#include "app/data/ObjectID.h"

#include <QDateTime>

#include <sqlite3.h>

namespace tarnwick {

SqliteConnection::~SqliteConnection()
{
    // Statements go first: sqlite3_close_v2 keeps the database open in the background while any of
    // them is left.
    for (auto& entry : m_statements)
        sqlite3_finalize(entry.second);
    sqlite3_close_v2(m_db);
}

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path, int flags, QString* error, int* code)
{
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the handle, so callers must keep to one thread at
    // a time.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that carries the message, so it is read
        // before the close. Without a handle, only rc is left to describe the failure.
        if (error)
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (code)
            *code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

sqlite3_stmt* SqliteConnection::prepare(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    // The key is the exact SQL text: two texts that differ by one space get two statements.
    std::string key(utf8.constData(), size_t(utf8.size()));
    auto it = m_statements.find(key);
    if (it != m_statements.end())
        return it->second;
    sqlite3_stmt* statement = nullptr;
    // PERSISTENT tells SQLite that the statement will be kept for long. A failed prepare is not
    // cached, so the same text is tried again next time.
    if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    // Keep the cache bounded: compiled predicates with many values make many texts.
    if (m_statements.size() > 512) {
        for (auto& entry : m_statements)
            sqlite3_finalize(entry.second);
        m_statements.clear();
    }
    m_statements.emplace(std::move(key), statement);
    return statement;
}

bool SqliteConnection::exec(const char* sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

QString SqliteConnection::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

int SqliteConnection::lastErrorCode() const
{
    return sqlite3_extended_errcode(m_db);
}

qint64 SqliteConnection::changes() const
{
    return sqlite3_changes64(m_db);
}

qint64 SqliteConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

SqliteQuery::SqliteQuery(SqliteConnection& connection, const QString& sql)
    : m_connection(connection), m_statement(connection.prepare(sql))
{
    // After a failed prepare, binding does nothing, next() returns false and ok() reports the
    // failure, so callers may check once at the end.
    m_ok = m_statement != nullptr;
}

SqliteQuery::~SqliteQuery()
{
    if (m_statement) {
        // A reset alone keeps the bound values, and the next query with the same SQL would inherit
        // them; hence the separate clearing.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

void SqliteQuery::bind(int index, const QVariant& value)
{
    if (!m_statement)
        return;
    // In Qt 6 a QVariant that holds a null QString or an invalid date is not itself null, so the
    // paths below test for those again.
    if (value.isNull()) {
        sqlite3_bind_null(m_statement, index);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        sqlite3_bind_int64(m_statement, index, value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        sqlite3_bind_int64(m_statement, index, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_statement, index, value.toDouble());
        return;
    case QMetaType::QString:
        bindText(index, value.toString());
        return;
    case QMetaType::QByteArray:
        bindBlob(index, value.toByteArray());
        return;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (date.isValid())
            sqlite3_bind_int64(m_statement, index, date.toMSecsSinceEpoch());
        else
            sqlite3_bind_null(m_statement, index);
        return;
    }
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<ObjectID>()) {
        const ObjectID id = value.value<ObjectID>();
        if (id.isNull())
            sqlite3_bind_null(m_statement, index);
        else
            sqlite3_bind_int64(m_statement, index, id.row());
        return;
    }
    // Other types are stored as QVariant's string form.
    bindText(index, value.toString());
}

void SqliteQuery::bindInt(int index, qint64 value)
{
    if (m_statement)
        sqlite3_bind_int64(m_statement, index, value);
}

void SqliteQuery::bindText(int index, const QString& value)
{
    if (!m_statement)
        return;
    // Null and empty stay apart: a null QString binds NULL, while "" binds a text of length zero.
    if (value.isNull()) {
        sqlite3_bind_null(m_statement, index);
        return;
    }
    const QByteArray utf8 = value.toUtf8();
    // TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
    // function returns.
    sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqliteQuery::bindBlob(int index, const QByteArray& value)
{
    if (!m_statement)
        return;
    // An empty array goes in as a zero-length blob, since a null data pointer passed to the blob
    // call would bind NULL.
    if (value.isNull())
        sqlite3_bind_null(m_statement, index);
    else if (value.isEmpty())
        sqlite3_bind_zeroblob(m_statement, index, 0);
    else
        sqlite3_bind_blob64(m_statement, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT);
}

void SqliteQuery::bindNull(int index)
{
    if (m_statement)
        sqlite3_bind_null(m_statement, index);
}

bool SqliteQuery::next()
{
    if (!m_statement || !m_ok)
        return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    // An error sticks: later calls stop at the check above without stepping. A normal end leaves
    // m_ok true, so after a loop ok() tells the two apart. Do not call next() again after the end,
    // as SQLite would start the statement over.
    if (rc != SQLITE_DONE)
        m_ok = false;
    return false;
}

bool SqliteQuery::run()
{
    // Rows are discarded; stepping to the end is what completes the statement.
    while (next()) {
    }
    return m_ok;
}

QString SqliteQuery::error() const
{
    // The text belongs to the connection's latest call, so read it before running anything else
    // there.
    return m_connection.lastError();
}

bool SqliteQuery::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

int SqliteQuery::columnType(int column) const
{
    return sqlite3_column_type(m_statement, column);
}

qint64 SqliteQuery::intValue(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteQuery::doubleValue(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString SqliteQuery::textValue(int column) const
{
    // The type is checked first because reading a column as text may convert it, after which its
    // type is no longer defined.
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return QString();
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // Asked for after the text call, so that the size counts the UTF-8 bytes just produced.
    const int size = sqlite3_column_bytes(m_statement, column);
    if (size == 0)
        return QStringLiteral("");
    return QString::fromUtf8(text, size);
}

QByteArray SqliteQuery::textBytes(int column) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return QByteArray();
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    // Copies the bytes, as SQLite's buffer lasts only until the next step or reset.
    return QByteArray(text ? text : "", size);
}

QByteArray SqliteQuery::blobValue(int column) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return QByteArray();
    const char* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return QByteArray(data ? data : "", size);
}

const char* SqliteQuery::rawText(int column, int* size) const
{
    // Hands out SQLite's own buffer without a copy: use it before the next step and before the
    // query is destroyed. NULL gives a null pointer.
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    *size = sqlite3_column_bytes(m_statement, column);
    return text;
}

SqliteWriteTransaction::SqliteWriteTransaction(SqliteConnection& connection) : m_connection(connection)
{
    // IMMEDIATE asks for the write lock now, so a busy database shows up here and not at the first
    // write. BEGIN also fails inside an open transaction, so these objects do not nest.
    m_active = connection.exec("BEGIN IMMEDIATE");
    if (!m_active)
        m_beginError = connection.lastError();
}

SqliteWriteTransaction::~SqliteWriteTransaction()
{
    if (m_active && !m_done)
        m_connection.exec("ROLLBACK");
}

bool SqliteWriteTransaction::commit(QString* error)
{
    if (!m_active || m_done)
        return false;
    if (m_connection.exec("COMMIT")) {
        m_done = true;
        return true;
    }
    if (error)
        *error = m_connection.lastError();
    // A failed COMMIT (deferred constraint) leaves the transaction open: the destructor rolls back.
    if (sqlite3_get_autocommit(m_connection.handle()))
        m_done = true;
    return false;
}

SqliteReadTransaction::SqliteReadTransaction(SqliteConnection& connection) : m_connection(connection)
{
    // Autocommit is off while a transaction is open. In that case m_active stays false, and the
    // destructor leaves the outer transaction to its owner.
    m_active = sqlite3_get_autocommit(connection.handle()) && connection.exec("BEGIN");
}

SqliteReadTransaction::~SqliteReadTransaction()
{
    if (m_active)
        m_connection.exec("COMMIT");
}

} // namespace tarnwick
