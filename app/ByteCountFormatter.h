#pragma once

#include <QString>

namespace tarnwick {

// Byte counts as file sizes are shown to people: decimal units (1 KB = 1000
// bytes), "Zero KB" for nothing, whole bytes and KB, one decimal for MB and
// two from GB on, trailing zeros dropped ("1 byte", "12 KB", "1.2 MB").
class ByteCountFormatter {
public:
    static QString string(qint64 byteCount);
};

} // namespace tarnwick
