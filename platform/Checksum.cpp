/*
 * Hashes a byte array and returns the digest as text; empty input has a digest too.
 */
#include "platform/Checksum.h"

#include <QCryptographicHash>

namespace tarnwick {

QString Checksum::getSHA1Hash(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

} // namespace tarnwick
