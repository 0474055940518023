/*
 * Keeps named suites of settings in memory, each backed by a JSON file that is rewritten whole
 * when a value is set or removed. Opening a suite checks its name and folder, decodes the file and
 * moves a damaged one aside. Incoming values pass through normalise(), so the typed getters meet
 * just the stored types and convert as they read. Registered defaults sit beside the stored
 * values, answer when nothing is stored, and are not written to the file. m_mutex guards both
 * maps, and the change signal goes out after it is released.
 */
#include "platform/UserDefaults.h"

#include "platform/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

using json = nlohmann::json;

const Logger& log()
{
    static const Logger logger(QStringLiteral("UserDefaults"));
    return logger;
}

// Data has no JSON form of its own: it is an object with the single member
// "$data" (base64). A real dictionary that could be read as such a tag (one
// member whose name starts with '$') is wrapped in {"$dict": ...}.
const char* const kDataTag = "$data";
const char* const kDictTag = "$dict";

// Declared ahead because encodeMap() and encodeValue() call each other for nested values.
json encodeValue(const QVariant& value);

json encodeMap(const QVariantMap& map)
{
    json object = json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object[it.key().toStdString()] = encodeValue(it.value());
    return object;
}

json encodeValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray: {
        json object = json::object();
        object[kDataTag] = value.toByteArray().toBase64().toStdString();
        return object;
    }
    case QMetaType::QVariantList: {
        json array = json::array();
        for (const QVariant& v : value.toList())
            array.push_back(encodeValue(v));
        return array;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        json object = encodeMap(map);
        // A real dictionary {"$data": "x"} is written as {"$dict": {"$data": "x"}}, so reading
        // gives back the dictionary and not bytes. With two or more members it cannot match a tag
        // and is written as it is.
        if (map.size() == 1 && map.firstKey().startsWith(QLatin1Char('$'))) {
            json wrapper = json::object();
            wrapper[kDictTag] = std::move(object);
            return wrapper;
        }
        return object;
    }
    default:
        return nullptr; // never stored: setObject() normalises first
    }
}

QVariant decodeValue(const json& value);

// Looks for no tag on the object itself, only inside its members. That is what lets the content of
// "$dict" be taken literally. Members holding null decode to an invalid QVariant and are dropped.
QVariantMap decodeMembers(const json& object)
{
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        QVariant v = decodeValue(it.value());
        if (v.isValid())
            map.insert(QString::fromStdString(it.key()), v);
    }
    return map;
}

QVariant decodeValue(const json& value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return qint64(value.get<std::int64_t>());
    // The parser delivers non-negative integers as unsigned, so a plain 5 arrives here and must
    // become qint64, the type normalise() stores. Above 9223372036854775807 the value no longer
    // fits and is kept as a double, with some loss of precision.
    case json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(u);
        return double(u);
    }
    case json::value_t::number_float:
        return value.get<double>();
    case json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case json::value_t::array: {
        QVariantList list;
        for (const json& element : value) {
            // Nulls vanish from lists, so [1, null, 2] becomes [1, 2] and later elements move up.
            QVariant v = decodeValue(element);
            if (v.isValid())
                list.append(v);
        }
        return list;
    }
    case json::value_t::object:
        if (value.size() == 1) {
            const auto it = value.begin();
            if (it.key() == kDataTag && it.value().is_string()) {
                const auto bytes = QByteArray::fromStdString(it.value().get<std::string>());
                const auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
                // Text that is not valid base64 falls through, and the object is then read as an
                // ordinary dictionary with a "$data" member.
                if (decoded)
                    return *decoded;
            } else if (it.key() == kDictTag && it.value().is_object()) {
                return decodeMembers(it.value());
            }
        }
        return decodeMembers(value);
    default:
        return {};
    }
}

// The stored form of a value: one of the seven types, recursively, or none.
std::optional<QVariant> normalise(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::LongLong:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // The smaller integer types widen to one, which is why the getters need a single integer
        // case.
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // A number above the signed range is refused, since casting it would turn it negative.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(qint64(u));
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        // JSON has no form for NaN or infinity, so they are refused before they can reach the
        // file.
        if (!std::isfinite(d))
            return std::nullopt;
        return QVariant(d);
    }
    case QMetaType::QChar:
        return QVariant(QString(value.toChar()));
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& v : value.toList()) {
            auto n = normalise(v);
            // One unusable element refuses the whole list, at whatever depth, rather than storing
            // it with a gap. Dictionaries below follow the same rule.
            if (!n)
                return std::nullopt;
            list.append(*n);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            auto n = normalise(it.value());
            if (!n)
                return std::nullopt;
            map.insert(it.key(), *n);
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// Line breaks are not blanks: "\n5" stops at its first character and reads as 0.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

qsizetype skipBlanks(const QString& s, qsizetype i = 0)
{
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return i;
}

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Leading decimal integer after blanks and a sign; 0 when there is none;
// saturates at the ends of the range.
qint64 stringIntegerValue(const QString& s)
{
    qsizetype i = skipBlanks(s);
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        negative = s[i++] == QLatin1Char('-');
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < s.size() && isAsciiDigit(s[i]); ++i) {
        const int digit = s[i].unicode() - '0';
        // Negative numbers are built downwards because the minimum has no positive counterpart.
        // The bound is checked before multiplying, so nothing overflows: with value
        // 922337203685477580, digit 7 gives exactly the maximum, while digit 8 lowers the bound to
        // 922337203685477579 and returns the maximum early.
        if (negative) {
            if (value < (min + digit) / 10)
                return min;
            value = value * 10 - digit;
        } else {
            if (value > (max - digit) / 10)
                return max;
            value = value * 10 + digit;
        }
    }
    return value;
}

// Leading decimal number (sign, digits, fraction, exponent) after blanks.
double stringDoubleValue(const QString& s)
{
    qsizetype i = skipBlanks(s);
    std::string text;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        // A plus sign is skipped without being copied, because std::from_chars does not accept
        // one.
        if (s[i] == QLatin1Char('-'))
            text += '-';
        ++i;
    }
    bool digits = false;
    for (; i < s.size() && isAsciiDigit(s[i]); ++i, digits = true)
        text += char(s[i].unicode());
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        text += '.';
        for (++i; i < s.size() && isAsciiDigit(s[i]); ++i, digits = true)
            text += char(s[i].unicode());
    }
    // A lone "." or "-" has no digits and reads as 0, while ".5" and "5." both count as numbers.
    if (!digits)
        return 0.0;
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        // The exponent is held back until a digit follows it, so "2e" and "2e+" read as 2 and
        // "2e3" as 2000.
        std::string exponent = "e";
        if (j < s.size() && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
            exponent += char(s[j++].unicode());
        if (j < s.size() && isAsciiDigit(s[j])) {
            for (; j < s.size() && isAsciiDigit(s[j]); ++j)
                exponent += char(s[j].unicode());
            text += exponent;
        }
    }
    double value = 0.0;
    // std::from_chars ignores the locale, so the point is the decimal separator whatever the
    // user's language. A number outside the range of double, such as "1e999", gives 0.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc())
        return 0.0;
    return value;
}

// True for text starting with Y, y, T or t, or for a number whose first digit after an optional
// sign and zeros is 1 to 9. So "yes" and "-007" are true, while "00", "0.5" and "on" are false.
bool stringBoolValue(const QString& s)
{
    qsizetype i = skipBlanks(s);
    if (i >= s.size())
        return false;
    const QChar first = s[i];
    if (first == QLatin1Char('Y') || first == QLatin1Char('y') || first == QLatin1Char('T') || first == QLatin1Char('t'))
        return true;
    if (first == QLatin1Char('+') || first == QLatin1Char('-'))
        ++i;
    while (i < s.size() && s[i] == QLatin1Char('0'))
        ++i;
    return i < s.size() && s[i] >= QLatin1Char('1') && s[i] <= QLatin1Char('9');
}

qint64 doubleToInteger(double d)
{
    if (std::isnan(d))
        return 0;
    // As a double this literal rounds up to 2^63, one past the largest qint64, so >= catches each
    // value too large to cast. Casting a double outside the range would be undefined behaviour.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

// The name becomes a file name inside the settings folder, so anything that could point elsewhere
// or cut the path short is refused.
bool validSuiteName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name.size() <= 200;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// QSaveFile writes to a temporary file and puts it in place of the target at commit(). Until then
// the previous settings stay intact, and a failure on the way leaves them as they were.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    // Without a temporary file the save fails instead of overwriting the settings in place, where
    // an interruption could leave half a file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    // Set before the bytes are written, so the contents are not first exposed under wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        setError(error, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

} // namespace

UserDefaults::UserDefaults(QString suiteName, QString filePath, QVariantMap values)
    : m_suiteName(std::move(suiteName))
    , m_filePath(std::move(filePath))
    , m_values(std::move(values))
{
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::standardSuiteName()
{
    return QStringLiteral("app.tarnwick.Tarnwick");
}

std::unique_ptr<UserDefaults> UserDefaults::open(const QString& suiteName, QString* error)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) {
        setError(error, QStringLiteral("There is no configuration folder"));
        return nullptr;
    }
    return openInFolder(config + QStringLiteral("/tarnwick"), suiteName, error);
}

// Returns null with a message in error when the suite cannot be used. A suite with no file yet
// opens empty, and the file appears with the first successful write.
std::unique_ptr<UserDefaults> UserDefaults::openInFolder(const QString& folder, const QString& suiteName, QString* error)
{
    if (!validSuiteName(suiteName)) {
        setError(error, QStringLiteral("Invalid settings suite name \"%1\"").arg(suiteName));
        return nullptr;
    }
    // Owner-only permissions are applied just to a folder made here; one that already existed
    // keeps its own.
    const bool existed = QFileInfo(folder).isDir();
    if (!existed) {
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            setError(error, QStringLiteral("Cannot create the settings folder %1").arg(folder));
            return nullptr;
        }
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    {
        // Saving needs to create files in this folder, so that is tried now and not at the first
        // change. The probe is removed at the end of this block.
        QTemporaryFile probe(folder + QStringLiteral("/.write-test-XXXXXX"));
        if (!probe.open()) {
            setError(error, QStringLiteral("The settings folder %1 is not writable: %2").arg(folder, probe.errorString()));
            return nullptr;
        }
    }

    const QString path = folder + QLatin1Char('/') + suiteName + QStringLiteral(".json");
    QVariantMap values;
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one. Asking isSymLink() too makes such a
    // link fail as unreadable below instead of passing for a new suite.
    if (info.exists() || info.isSymLink()) {
        if (info.isDir()) {
            setError(error, QStringLiteral("The settings file %1 is a folder").arg(path));
            return nullptr;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            setError(error, QStringLiteral("Cannot read the settings file %1: %2").arg(path, file.errorString()));
            return nullptr;
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            setError(error, QStringLiteral("Cannot read the settings file %1: %2").arg(path, file.errorString()));
            return nullptr;
        }
        file.close();
        // An empty file is damaged as well, since zero bytes are not a JSON document; an empty
        // suite is written as "{}".
        if (auto decoded = decode(bytes)) {
            values = std::move(*decoded);
        } else {
            const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            QString aside = path + QStringLiteral(".corrupt-") + stamp;
            // Looks for a free name so that an earlier damaged copy is kept: first the stamp
            // alone, then the stamp with -1, -2 and so on.
            for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
                aside = path + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
            if (!QFile::rename(path, aside)) {
                setError(error, QStringLiteral("The settings file %1 is damaged and cannot be moved aside").arg(path));
                return nullptr;
            }
            log().error("The settings file %{public}s is damaged; kept it as %{public}s and started a fresh one", {path, aside});
            QString writeError;
            // Writes an empty suite at once. Should that fail, opening fails too, but the damaged
            // copy remains under its new name.
            if (!writeFile(path, encode({}), &writeError)) {
                setError(error, QStringLiteral("Cannot write the settings file %1: %2").arg(path, writeError));
                return nullptr;
            }
        }
    }
    return std::unique_ptr<UserDefaults>(new UserDefaults(suiteName, path, std::move(values)));
}

UserDefaults* UserDefaults::standard()
{
    // Kept for the life of the process; never destroyed, so late writers are safe.
    static UserDefaults* const shared = [] {
        QString error;
        auto defaults = open(standardSuiteName(), &error);
        // A failure is remembered as well: null stays the result for the rest of the process and
        // opening is not tried again, so callers must check for it.
        if (!defaults)
            log().error("Cannot open the standard settings: %{public}s", {error});
        return defaults.release();
    }();
    return shared;
}

// Merges into the defaults already registered, a later value replacing an earlier one for the same
// key. An unusable value is logged and skipped while the others still register. No change signal
// is sent.
void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        if (auto n = normalise(it.value()))
            m_defaults.insert(it.key(), *n);
        else
            log().error("Cannot register a default of type %{public}s for %{public}s",
                {QString::fromLatin1(it.value().typeName()), it.key()});
    }
}

// The stored value wins over the default, and a key with neither gives an invalid QVariant. The
// result is a copy, so it can be used after the lock is gone.
QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.constFind(key);
    if (it != m_values.cend())
        return *it;
    return m_defaults.value(key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    QVariantMap all = m_defaults;
    // Inserting the stored values last makes them replace defaults under the same key.
    all.insert(m_values);
    return all;
}

QVariantMap UserDefaults::persistentValues() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

// Lists, dictionaries, data and missing keys read as false. The number getters below follow the
// same pattern with 0.
bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::LongLong: return v.toLongLong() != 0;
    case QMetaType::Double: return v.toDouble() != 0.0;
    case QMetaType::QString: return stringBoolValue(v.toString());
    default: return false;
    }
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::Double: return doubleToInteger(v.toDouble());
    case QMetaType::QString: return stringIntegerValue(v.toString());
    default: return 0;
    }
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1.0 : 0.0;
    // Integers beyond 2^53 may be rounded here, as a double cannot hold each of them exactly.
    case QMetaType::LongLong: return double(v.toLongLong());
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QString: return stringDoubleValue(v.toString());
    default: return 0.0;
    }
}

float UserDefaults::floatForKey(const QString& key) const
{
    return float(doubleForKey(key));
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong: return QString::number(v.toLongLong());
    // Uses the fewest digits that still read back as the same double, so 0.1 gives "0.1" and not a
    // long tail.
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default: return std::nullopt;
    }
}

// Nothing is converted here or in the list and data getters: a missing key and a value of another
// type both give none, while an empty dictionary is returned as such.
std::optional<QVariantMap> UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

std::optional<QVariantList> UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

std::optional<QByteArray> UserDefaults::dataForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

// The caller must hold m_mutex. Keeping it from the change through the write makes the file follow
// the order of the changes, at the cost of readers waiting for the disk.
bool UserDefaults::writeLocked(QString* error) const
{
    return writeFile(m_filePath, encode(m_values), error);
}

bool UserDefaults::setObject(const QVariant& value, const QString& key)
{
    // An invalid QVariant means removal, so setting one uncovers the registered default again.
    if (!value.isValid())
        return removeObject(key);
    const auto stored = normalise(value);
    if (!stored) {
        log().error("Cannot store a value of type %{public}s under %{public}s", {QString::fromLatin1(value.typeName()), key});
        return false;
    }
    QString error;
    bool written;
    {
        std::lock_guard lock(m_mutex);
        // The map changes before the write and is not rolled back. After a failed write the
        // getters still return the new value, and the next successful write includes it.
        m_values.insert(key, *stored);
        written = writeLocked(&error);
    }
    if (!written)
        log().error("Cannot write the settings file %{public}s: %{public}s", {m_filePath, error});
    // Sent after the lock is released, so a directly connected observer can read or change
    // settings. It is sent even when the write failed or the value equals the old one.
    emit valueChanged(key);
    return written;
}

bool UserDefaults::removeObject(const QString& key)
{
    QString error;
    // Removing a key that is not stored touches no file and counts as success, though the signal
    // below is still sent.
    bool written = true;
    {
        std::lock_guard lock(m_mutex);
        if (m_values.remove(key) > 0)
            written = writeLocked(&error);
    }
    if (!written)
        log().error("Cannot write the settings file %{public}s: %{public}s", {m_filePath, error});
    emit valueChanged(key);
    return written;
}

// The connection ends when context is destroyed, or with this object when context is null. Being
// direct, it runs the callback on the thread that made the change, before setObject() or
// removeObject() returns, so the callback must suit that thread.
QMetaObject::Connection UserDefaults::observe(const QString& key, QObject* context, std::function<void()> callback)
{
    return connect(this, &UserDefaults::valueChanged, context ? context : this,
        [key, callback = std::move(callback)](const QString& changed) {
            if (changed == key)
                callback();
        },
        Qt::DirectConnection);
}

QByteArray UserDefaults::encode(const QVariantMap& values)
{
    // The replace handler substitutes invalid UTF-8 where the default would throw. Members come
    // out sorted by key, so equal settings give equal bytes.
    const std::string text = encodeMap(values).dump(2, ' ', false, json::error_handler_t::replace);
    return QByteArray::fromStdString(text) + '\n';
}

std::optional<QVariantMap> UserDefaults::decode(const QByteArray& bytes)
{
    // With exceptions turned off, malformed text comes back as a discarded document. The top level
    // is read without tags, matching encode(), so a suite whose single key is "$data" survives the
    // round trip.
    const json document = json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    return decodeMembers(document);
}

} // namespace tarnwick
