/*
 * Turns a byte count into short text by splitting off the sign, then dividing the magnitude by
 * 1000 until the rounded value fits a unit. For 1,234,567 the value 1234.567 rounds to 1235 KB, so
 * it becomes 1.234567 and shows as "1.2 MB".
 */
#include "app/ByteCountFormatter.h"

#include <cmath>

namespace tarnwick {

QString ByteCountFormatter::string(qint64 byteCount)
{
    if (byteCount == 0)
        return QStringLiteral("Zero KB");

    const QString sign = byteCount < 0 ? QStringLiteral("-") : QString();
    // Unsigned, so the most negative count has a magnitude too.
    const quint64 magnitude = byteCount < 0 ? quint64(0) - quint64(byteCount) : quint64(byteCount);
    if (magnitude < 1000)
        return sign + QString::number(magnitude) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    constexpr int unitCount = int(sizeof(units) / sizeof(units[0]));
    long double value = static_cast<long double>(magnitude) / 1000.0L;
    int unit = 0;
    for (;;) {
        const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
        const long double scale = std::pow(10.0L, decimals);
        const long double rounded = std::round(value * scale) / scale;
        // 999,600 bytes show as "1 MB", never as "1000 KB".
        if (rounded >= 1000.0L && unit + 1 < unitCount) {
            // The unrounded value is divided, so rounding errors don't add up. 999,960,000 bytes
            // reach 999.96 MB, which rounds to 1000.0 and moves on to "1 GB".
            value /= 1000.0L;
            ++unit;
            continue;
        }
        QString number = QString::number(double(rounded), 'f', decimals);
        if (decimals > 0) {
            // Only for numbers with decimals; without that condition "100" KB would shrink to "1".
            while (number.endsWith(QLatin1Char('0')))
                number.chop(1);
            if (number.endsWith(QLatin1Char('.')))
                number.chop(1);
        }
        return sign + number + QLatin1Char(' ') + QLatin1String(units[unit]);
    }
}

} // namespace tarnwick
