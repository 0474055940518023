/*
 * Converts history tokens to a fixed 29-byte form and back. Bytes 0 to 3 hold the magic, byte 4
 * the version, 5 to 20 the store id and 21 to 28 the transaction in little-endian order, so the
 * form is the same on every machine.
 */
#include "app/data/PersistentHistoryToken.h"

#include <QtEndian>

namespace tarnwick {

namespace {
const QByteArray tokenMagic("TWHT");
constexpr char tokenVersion = 1;
constexpr qsizetype tokenSize = 4 + 1 + 16 + 8;
} // namespace

QByteArray PersistentHistoryToken::toBytes() const
{
    if (isNull())
        return QByteArray();
    QByteArray bytes = tokenMagic;
    bytes.append(tokenVersion);
    bytes.append(m_store.toRfc4122());
    char number[8];
    qToLittleEndian(qint64(m_transaction), number);
    bytes.append(number, 8);
    return bytes;
}

PersistentHistoryToken PersistentHistoryToken::fromBytes(const QByteArray& bytes)
{
    // The size is tested first, which keeps bytes[4] and the reads at 5 and 21 inside the array.
    if (bytes.size() != tokenSize || !bytes.startsWith(tokenMagic) || bytes[4] != tokenVersion)
        return {};
    const QUuid store = QUuid::fromRfc4122(QByteArrayView(bytes.constData() + 5, 16));
    const qint64 transaction = qFromLittleEndian<qint64>(bytes.constData() + 21);
    // Returning a default token also drops the store id, so the result equals any other default
    // token.
    if (transaction <= 0)
        return {};
    return PersistentHistoryToken(store, transaction);
}

QString PersistentHistoryToken::description() const
{
    if (isNull())
        return QStringLiteral("<no token>");
    return QStringLiteral("%1/%2").arg(m_store.toString(QUuid::WithoutBraces)).arg(m_transaction);
}

} // namespace tarnwick
