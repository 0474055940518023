#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <unordered_map>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace tarnwick {

// One SQLite connection, used by one thread at a time, with a cache of
// prepared statements. Values are always bound, never spliced into SQL.
class SqliteConnection {
public:
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // flags: SQLITE_OPEN_* ; the error text of a failure goes to *error, the
    // engine's result code to *code.
    static std::unique_ptr<SqliteConnection> open(const QString& path, int flags, QString* error, int* code = nullptr);

    sqlite3* handle() const { return m_db; }
    // A cached statement for the SQL text (reset, bindings cleared); nullptr on error.
    sqlite3_stmt* prepare(const QString& sql);
    bool exec(const char* sql);
    QString lastError() const;
    int lastErrorCode() const;
    qint64 changes() const;
    qint64 lastInsertRowId() const;

private:
    explicit SqliteConnection(sqlite3* db) : m_db(db) {}

    sqlite3* m_db;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

// Runs one cached statement: bind, step, read columns; reset when it goes out of scope.
class SqliteQuery {
public:
    SqliteQuery(SqliteConnection& connection, const QString& sql);
    ~SqliteQuery();
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;

    bool isValid() const { return m_statement != nullptr; }
    // 1-based; null QVariant, QString, QByteArray and invalid QDateTime bind NULL.
    void bind(int index, const QVariant& value);
    void bindInt(int index, qint64 value);
    void bindText(int index, const QString& value);
    void bindBlob(int index, const QByteArray& value);
    void bindNull(int index);

    // true while a row is there; false at the end or on error (see ok()).
    bool next();
    // Runs to the end; false on error.
    bool run();
    bool ok() const { return m_ok; }
    QString error() const;

    bool isNull(int column) const;
    int columnType(int column) const;
    qint64 intValue(int column) const;
    double doubleValue(int column) const;
    QString textValue(int column) const;      // null QString for NULL
    QByteArray textBytes(int column) const;   // UTF-8, null for NULL
    QByteArray blobValue(int column) const;   // null QByteArray for NULL; empty (not null) for a zero-length blob
    const char* rawText(int column, int* size) const;

    sqlite3_stmt* statement() const { return m_statement; }

private:
    SqliteConnection& m_connection;
    sqlite3_stmt* m_statement = nullptr;
    bool m_ok = true;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back unless commit() succeeded.
class SqliteWriteTransaction {
public:
    explicit SqliteWriteTransaction(SqliteConnection& connection);
    ~SqliteWriteTransaction();
    SqliteWriteTransaction(const SqliteWriteTransaction&) = delete;
    SqliteWriteTransaction& operator=(const SqliteWriteTransaction&) = delete;

    bool isActive() const { return m_active; }
    QString beginError() const { return m_beginError; }
    bool commit(QString* error);

private:
    SqliteConnection& m_connection;
    bool m_active = false;
    bool m_done = false;
    QString m_beginError;
};

// BEGIN (deferred) ... COMMIT for a consistent read of several statements.
class SqliteReadTransaction {
public:
    explicit SqliteReadTransaction(SqliteConnection& connection);
    ~SqliteReadTransaction();

private:
    SqliteConnection& m_connection;
    bool m_active = false;
};

} // namespace tarnwick
