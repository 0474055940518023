/*
 * Hashes the machine's identifier data into hexadecimal text; a function-local static keeps the
 * result, so concurrent first calls still compute it once.
 */
#include "app/DeviceIdentifier.h"

#include "app/MachineIdentifier.h"

#include <QCryptographicHash>

namespace tarnwick {

const QString& deviceIdentifierHash()
{
    static const QString hash = deviceIdentifierHash(MachineIdentifier().identifierData());
    return hash;
}

QString deviceIdentifierHash(const QByteArray& identifierData)
{
    return QString::fromLatin1(QCryptographicHash::hash(identifierData, QCryptographicHash::Sha1).toHex());
}

} // namespace tarnwick
