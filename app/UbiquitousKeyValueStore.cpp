/*
 * Filters settings on their way into and out of the backing defaults. Local writes, external
 * changes and reads all pass through acceptedValue(), so a stored value that breaks the rules
 * reads as absent.
 */
#include "app/UbiquitousKeyValueStore.h"

#include "platform/UserDefaults.h"

#include <cmath>

namespace tarnwick {

const QString UbiquitousKeyValueStore::removeHistoryItemsAfterKey = QStringLiteral("removeHistoryItemsAfter");

UbiquitousKeyValueStore::UbiquitousKeyValueStore(UserDefaults& backing, QObject* parent)
    : QObject(parent)
    , m_backing(backing)
{
}

std::optional<qint64> UbiquitousKeyValueStore::acceptedValue(const QString& key, const QVariant& value)
{
    if (key != removeHistoryItemsAfterKey)
        return std::nullopt;
    qint64 number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Compared while still unsigned, before the conversion to qint64 could turn a huge value
        // negative.
        if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > quint64(maxRemoveHistoryItemsAfter))
            return std::nullopt;
        number = value.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // 30.0 passes as 30, while 30.5 differs from its floor and fails. The range is checked
        // before the cast, which is undefined for doubles that qint64 cannot hold.
        if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > double(maxRemoveHistoryItemsAfter))
            return std::nullopt;
        number = qint64(d);
        break;
    }
    // Other types are not converted, so the text "30" is refused.
    default:
        return std::nullopt;
    }
    if (number < 0 || number > maxRemoveHistoryItemsAfter)
        return std::nullopt;
    return number;
}

std::optional<qint64> UbiquitousKeyValueStore::longLongForKey(const QString& key) const
{
    const QVariant stored = m_backing.objectForKey(key);
    if (!stored.isValid())
        return std::nullopt;
    return acceptedValue(key, stored);
}

bool UbiquitousKeyValueStore::setLongLong(qint64 value, const QString& key)
{
    if (!acceptedValue(key, value))
        return false;
    return m_backing.setInteger(value, key);
}

void UbiquitousKeyValueStore::synchronize()
{
    ++m_synchronizeCount;
}

void UbiquitousKeyValueStore::receiveExternalChange(const QVariantMap& values)
{
    QStringList keys;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Listed before the check, so the signal also names keys whose values were dropped.
        keys.append(it.key());
        if (const auto accepted = acceptedValue(it.key(), it.value()))
            m_backing.setInteger(*accepted, it.key());
    }
    // Emitted after the writes, so that listeners reading the store meet the new state.
    emit didChangeExternally(keys);
}

} // namespace tarnwick
