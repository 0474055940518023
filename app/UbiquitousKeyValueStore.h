#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace tarnwick {

class UserDefaults;

// A local stand-in for the key-value store that mirrors settings between
// devices: values live in a suite of their own. Only the keys it knows are
// kept, and only values those keys allow: "removeHistoryItemsAfter" takes
// whole numbers of days from 0 (never) to 365, as the settings offer.
class UbiquitousKeyValueStore final : public QObject {
    Q_OBJECT
public:
    static const QString removeHistoryItemsAfterKey;
    static constexpr qint64 maxRemoveHistoryItemsAfter = 365;

    // `backing` must outlive the store.
    explicit UbiquitousKeyValueStore(UserDefaults& backing, QObject* parent = nullptr);

    // The value as a whole number, if one is known for the key.
    static std::optional<qint64> acceptedValue(const QString& key, const QVariant& value);

    std::optional<qint64> longLongForKey(const QString& key) const;
    // False, and nothing stored, when the key or value is not accepted.
    bool setLongLong(qint64 value, const QString& key);
    // Pushes and pulls; with nobody else to talk to, it only counts.
    void synchronize();
    int synchronizeCount() const { return m_synchronizeCount; }

    // A change made on another device arrives: accepted values are stored,
    // the rest dropped, then didChangeExternally() names the keys that came.
    void receiveExternalChange(const QVariantMap& values);

signals:
    void didChangeExternally(const QStringList& keys);

private:
    UserDefaults& m_backing;
    int m_synchronizeCount = 0;
};

} // namespace tarnwick
