#pragma once

#include <QByteArray>
#include <QString>

namespace tarnwick {

// This machine's identifier: the SHA-1 of MachineIdentifier::identifierData()
// as 40 lower-case hexadecimal digits. Computed once per process, thread-safe.
const QString& deviceIdentifierHash();

// The same digest text for given identifier data.
QString deviceIdentifierHash(const QByteArray& identifierData);

} // namespace tarnwick
