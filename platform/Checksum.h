#pragma once

#include <QByteArray>
#include <QString>

namespace tarnwick {

class Checksum {
public:
    // SHA-1 of `data` as 40 lower-case hex digits.
    static QString getSHA1Hash(const QByteArray& data);
};

} // namespace tarnwick
