#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarnwick {

// A settings suite: one JSON file, $XDG_CONFIG_HOME/tarnwick/<suite>.json,
// plus registered defaults that live in memory only. Values are bool,
// integer (qint64), double, string, dictionary, array and data; each keeps its
// type across a reload. Every write goes to disk at once, atomically.
//
// Safe from any thread. valueChanged() is emitted on the writer's thread,
// after the store's lock is released, for the key that was written.
//
// Open one object per suite per process and keep it: two objects on the same
// file do not see each other's writes.
class UserDefaults final : public QObject {
    Q_OBJECT
public:
    ~UserDefaults() override;

    // Opens (or creates) the suite's file. Null, with *error set, when the
    // folder cannot be created or written, the name is not a plain file name,
    // or an existing file cannot be read. A file that is not a JSON object is
    // renamed aside (".corrupt-<time>"), logged, and a fresh one is used.
    static std::unique_ptr<UserDefaults> open(const QString& suiteName, QString* error = nullptr);
    // Same, in a given folder instead of the config folder.
    static std::unique_ptr<UserDefaults> openInFolder(const QString& folder, const QString& suiteName, QString* error = nullptr);

    // The process's standard defaults: the suite named after the bundle
    // identifier, opened on first use and kept. Null when it cannot be opened.
    static UserDefaults* standard();
    static QString standardSuiteName();

    QString suiteName() const { return m_suiteName; }
    QString filePath() const { return m_filePath; }

    // Merges into the in-memory defaults; stored values win over them.
    void registerDefaults(const QVariantMap& defaults);

    // Stored value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    // All stored and registered values (stored ones win).
    QVariantMap dictionaryRepresentation() const;
    // Only what is stored on disk, without the defaults.
    QVariantMap persistentValues() const;

    // Typed reads with the usual conversions: a string "12abc" is 12 as an
    // integer, "0x10" is 0; a string is true when it starts (after blanks and
    // a sign) with Y, y, T, t or a non-zero digit; a number reads as its
    // decimal text and a bool as "1" or "0".
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    float floatForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;
    std::optional<QVariantMap> dictionaryForKey(const QString& key) const;
    std::optional<QVariantList> arrayForKey(const QString& key) const;
    std::optional<QByteArray> dataForKey(const QString& key) const;

    // Writes return false when the value cannot be stored (unsupported type,
    // a non-finite double) or the file cannot be written; the value is then
    // still held in memory for this process when it is a valid one.
    // An invalid QVariant removes the key.
    bool setObject(const QVariant& value, const QString& key);
    bool setBool(bool value, const QString& key) { return setObject(value, key); }
    bool setInteger(qint64 value, const QString& key) { return setObject(value, key); }
    bool setDouble(double value, const QString& key) { return setObject(value, key); }
    bool setFloat(float value, const QString& key) { return setObject(double(value), key); }
    bool setString(const QString& value, const QString& key) { return setObject(value, key); }
    bool setDictionary(const QVariantMap& value, const QString& key) { return setObject(value, key); }
    bool setArray(const QVariantList& value, const QString& key) { return setObject(value, key); }
    bool setData(const QByteArray& value, const QString& key) { return setObject(value, key); }
    // Removes the stored value: the registered default shows again.
    bool removeObject(const QString& key);

    // Calls `callback` after every write of `key`, on the writer's thread,
    // for as long as `context` lives. Disconnect the result to stop.
    QMetaObject::Connection observe(const QString& key, QObject* context, std::function<void()> callback);

    // The file form of a value and back (exposed for tests of the format).
    static QByteArray encode(const QVariantMap& values);
    static std::optional<QVariantMap> decode(const QByteArray& json);

signals:
    void valueChanged(const QString& key);

private:
    UserDefaults(QString suiteName, QString filePath, QVariantMap values);
    bool writeLocked(QString* error) const;

    const QString m_suiteName;
    const QString m_filePath;
    mutable std::mutex m_mutex;
    QVariantMap m_values;
    QVariantMap m_defaults;
};

} // namespace tarnwick
