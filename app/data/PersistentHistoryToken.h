#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QUuid>

namespace tarnwick {

// Marks a point in the store's persistent history: the last transaction seen.
// It can be stored as bytes (toBytes / fromBytes) and compared with tokens of
// the same store; a null token stands for "before all history".
class PersistentHistoryToken {
public:
    PersistentHistoryToken() = default;
    PersistentHistoryToken(const QUuid& store, qint64 transaction) : m_store(store), m_transaction(transaction) {}

    bool isNull() const { return m_transaction <= 0; }
    const QUuid& storeIdentifier() const { return m_store; }
    qint64 transactionNumber() const { return m_transaction; }

    QByteArray toBytes() const;
    // A null token for anything that is not a token written by toBytes().
    static PersistentHistoryToken fromBytes(const QByteArray& bytes);
    QString description() const;

    friend bool operator==(const PersistentHistoryToken& a, const PersistentHistoryToken& b)
    {
        return a.m_store == b.m_store && a.m_transaction == b.m_transaction;
    }
    friend bool operator!=(const PersistentHistoryToken& a, const PersistentHistoryToken& b) { return !(a == b); }
    // Order of transactions; only meaningful for tokens of the same store.
    friend bool operator<(const PersistentHistoryToken& a, const PersistentHistoryToken& b)
    {
        return a.m_transaction < b.m_transaction;
    }

private:
    QUuid m_store;
    qint64 m_transaction = 0;
};

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::PersistentHistoryToken)
