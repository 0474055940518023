/*
 * Opens the one settings store and fills it in layers: registered defaults first, then environment
 * overrides and migrated legacy keys, which are written as stored values. The code here reaches
 * settings through store(), which gives the test store when one is set and otherwise a suite
 * opened once per process. The remaining functions convert values to and from text: rectangles as
 * strings, and a readable dump of chosen settings. The dump goes to a temporary file that replaces
 * the target only when it is complete.
 */
#include "app/AppSettings.h"

#include "app/ShortcutKey.h"
#include "platform/Logger.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarnwick {

namespace {

// Built on first use, so logging does not depend on the order in which static objects are
// initialised.
const Logger& log()
{
    static const Logger logger(QStringLiteral("AppSettings"));
    return logger;
}

// Not owned: whoever sets a store must keep it alive until the pointer is changed back. store()
// loads the pointer at each call, so a swap takes effect at once, but a reference obtained earlier
// still names the former store.
std::atomic<UserDefaults*> g_testStore {nullptr};

// Modifier-flag masks in their stored form.
constexpr qint64 kShift = 0x20000;
constexpr qint64 kControl = 0x40000;
constexpr qint64 kOption = 0x80000;
constexpr qint64 kCommand = 0x100000;

// modifierFlags is an OR of the masks above: Shift with Command is 0x20000 | 0x100000 = 0x120000.
QVariantMap shortcut(const char* ignoringModifiers, qint64 keyCode, const char* characters, qint64 modifierFlags)
{
    return {
        {QStringLiteral("charactersIgnoringModifiers"), QString::fromLatin1(ignoringModifiers)},
        {QStringLiteral("keyCode"), keyCode},
        {QStringLiteral("characters"), QString::fromLatin1(characters)},
        {QStringLiteral("modifierFlags"), modifierFlags},
    };
}

QString key(SettingsKey k) { return k.rawValue(); }

// Gives the fewest digits that read back as the same double, so 0.1 stays "0.1" and finite
// rectangle values survive stringFromRect() and rectFromString() unchanged.
QString number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// "+12", "-3", "0042": a decimal integer in the signed 64-bit range.
std::optional<qint64> decimalInteger(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p == end)
        return std::nullopt;
    // Checking the digits first leaves only the range for from_chars to judge. It also refuses a
    // second sign: without this loop "+-5" would skip the plus and be read as -5.
    for (const char* d = p; d != end; ++d) {
        if (*d < '0' || *d > '9')
            return std::nullopt;
    }
    qint64 value = 0;
    // from_chars accepts a leading minus but no plus, so a minus is handed over with the digits
    // and a plus is left out. Parsing the minus together with the digits also lets
    // -9223372036854775808 through, whose positive counterpart does not fit in qint64.
    const char* const first = negative ? p - 1 : p;
    const auto result = std::from_chars(first, end, value);
    // A value out of range ends here: 9223372036854775808 is one too large, gives none, and is
    // then stored as text by applyEnvironmentOverrides().
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

bool isPlainWord(const QString& text)
{
    // Empty text is not plain, so quoted() shows it as a pair of quotes instead of nothing at all.
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '$' || u == '.' || u == ':' || u == '/' || u == '-';
        if (!plain)
            return false;
    }
    return true;
}

// Works on UTF-16 units: "é" becomes \U00e9, and a character beyond U+FFFF becomes two escapes,
// one for each surrogate.
QString quoted(const QString& text)
{
    if (isPlainWord(text))
        return text;
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\')
            out += QLatin1Char('\\') + c;
        else if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u > 0x7e)
            out += QStringLiteral("\\U%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// The standard text form of a dictionary (nested values indented), as the dump shows it.
QString describe(const QVariant& value, int indent)
{
    // pad lines up the closing bracket with the line that holds the opening one; inner is one
    // level deeper. The opening bracket gets no padding, because the caller has already written
    // the start of that line.
    const QString pad(indent, QLatin1Char(' '));
    const QString inner(indent + 4, QLatin1Char(' '));
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QString out = QStringLiteral("{\n");
        // QVariantMap iterates in key order, so equal dictionaries give the same text.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out += inner + quoted(it.key()) + QStringLiteral(" = ") + describe(it.value(), indent + 4) + QStringLiteral(";\n");
        return out + pad + QLatin1Char('}');
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        QStringList items;
        for (const QVariant& v : list)
            items << inner + describe(v, indent + 4);
        return QStringLiteral("(\n") + items.join(QStringLiteral(",\n")) + (items.isEmpty() ? QString() : QStringLiteral("\n")) + pad + QLatin1Char(')');
    }
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return QStringLiteral("{length = %1, bytes = 0x%2}").arg(data.size()).arg(QString::fromLatin1(data.toHex()));
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return number(value.toDouble());
    default:
        // Types without a case above, plain int among them, are shown through toString(); a value
        // with no text form comes out as empty quotes.
        return quoted(value.toString());
    }
}

} // namespace

QString AppSettings::suiteName()
{
    return QStringLiteral("R9VX2LT5HC.app.tarnwick.Tarnwick");
}

UserDefaults& AppSettings::store()
{
    if (UserDefaults* test = g_testStore.load())
        return *test;
    // Kept for the life of the process; never destroyed, so late writers are safe.
    static UserDefaults* const shared = [] {
        // This runs once even when several threads ask for the store first, because the language
        // serialises the initialisation of a local static.
        QString error;
        auto opened = UserDefaults::open(suiteName(), &error);
        if (!opened) {
            log().fault("Cannot open the settings suite %{public}s: %{public}s", {suiteName(), error});
            std::fprintf(stderr, "Fatal error: cannot open the settings suite %s: %s\n",
                qPrintable(suiteName()), qPrintable(error));
            // _Exit() runs no destructors or exit handlers and need not flush streams, so the
            // message is flushed by hand.
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
        return opened.release();
    }();
    return *shared;
}

void AppSettings::setSharedForTesting(UserDefaults* store)
{
    g_testStore.store(store);
}

QVariantMap AppSettings::registrationDictionary()
{
    // pasteTextOption and appearPosition must stay out of this map. hasValue() also sees
    // registered values, so an entry for either would stop its migration in registerDefaults().
    QVariantMap defaults {
        {key(SettingsKey::pasteToActiveApp), true},
        {key(SettingsKey::defaultListStyle), qint64(1)},
        {key(SettingsKey::enableSync), true},
        {key(SettingsKey::removeHistoryItemsAfter), qint64(30)},
        {key(SettingsKey::showStatusItem), true},
        {key(SettingsKey::soundEffectName), QStringLiteral("Frog")},
        {key(SettingsKey::soundEffectVolume), 1.0},
        {key(SettingsKey::ignoreRemoteClipboardData), true},
        {key(SettingsKey::ignoreConcealledClipboardData), true},
        {key(SettingsKey::ignoreBlankOrEmptyLinesClipboardData), true},
        {key(SettingsKey::ignoreAutoGeneratedClipboardData), true},
        {key(SettingsKey::savePlainTextForExcelContentOver100K), true},
        {key(SettingsKey::monitorPasteboardInterval), defaultMonitorPasteboardInterval},
        {key(SettingsKey::quickPaste), kCommand},
        {key(SettingsKey::plainTextMode), kOption},
    };
    // Shift+Ctrl+V is paste in terminals; Shift+Super+V (stored as Shift+Control) is free.
    defaults.insert(ShortcutKey(ShortcutKey::showInterface).rawValue(), shortcut("v", 9, "V", kShift | kControl));
    defaults.insert(ShortcutKey(ShortcutKey::resetState).rawValue(), shortcut("r", 15, "R", kCommand));
    defaults.insert(ShortcutKey(ShortcutKey::showPreviousList).rawValue(), shortcut("{", 33, "[", kShift | kCommand));
    defaults.insert(ShortcutKey(ShortcutKey::showNextList).rawValue(), shortcut("}", 30, "]", kShift | kCommand));
    return defaults;
}

void AppSettings::registerDefaults(const QProcessEnvironment& environment)
{
    UserDefaults& defaults = store();
    defaults.registerDefaults(registrationDictionary());
    // Must come before the migration below: a legacy key set in the environment is then migrated
    // in the same launch, and a new key set there is found by hasValue() and kept.
    applyEnvironmentOverrides(environment);

    // The old flag counts only while the new key has no value. Once 1 has been stored, later
    // launches find a value and leave it alone, even if it has been changed since.
    if (defaults.boolForKey(key(SettingsKey::pasteAsPlainText)) && !hasValue(SettingsKey::pasteTextOption))
        defaults.setInteger(1, key(SettingsKey::pasteTextOption));
    // 1 matches AppShell::AppearPosition::cursor.
    if (defaults.boolForKey(key(SettingsKey::appearNearMouseCursor)) && !hasValue(SettingsKey::appearPosition))
        defaults.setInteger(1, key(SettingsKey::appearPosition));
}

void AppSettings::applyEnvironmentOverrides(const QProcessEnvironment& environment)
{
    UserDefaults& defaults = store();
    const QStringList names = environment.keys();
    for (const QString& name : names) {
        const auto settingsKey = SettingsKey::fromRawValue(name);
        if (!settingsKey)
            continue;
        const QString value = environment.value(name);
        log().info("Setting %{public}s from the environment", {name});
        // The order of these tests decides the stored type, and the words are compared exactly:
        // "true" is a bool, "True" is text, "1" is an integer and "1.5" is text. Removing the key
        // for an empty value lets a registered default show through again.
        if (value == QLatin1String("false"))
            defaults.setBool(false, name);
        else if (value == QLatin1String("true"))
            defaults.setBool(true, name);
        else if (value.isEmpty())
            defaults.removeObject(name);
        else if (const auto integer = decimalInteger(value))
            defaults.setInteger(*integer, name);
        else
            defaults.setString(value, name);
    }
}

bool AppSettings::hasValue(SettingsKey settingsKey)
{
    return store().objectForKey(key(settingsKey)).isValid();
}

void AppSettings::setRect(const std::optional<QRectF>& rect, SettingsKey settingsKey)
{
    // An absent rectangle removes the key rather than storing an empty string, so hasValue() does
    // not report a stored frame that is not there.
    if (rect)
        store().setString(stringFromRect(*rect), key(settingsKey));
    else
        store().removeObject(key(settingsKey));
}

QString AppSettings::stringFromRect(const QRectF& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

std::optional<QRectF> AppSettings::rectFromString(const QString& text)
{
    // The only capturing group holds the number without the spaces around it; the inner groups are
    // non-capturing. Used four times in the pattern below, it makes captures 1 to 4 the x, y,
    // width and height.
    static const QString num = QStringLiteral(R"(\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)\s*)");
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*\{\s*\{%1,%1\}\s*,\s*\{%1,%1\}\s*\}\s*$)").arg(num));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = match.captured(i + 1).toDouble(&ok);
        // Text can fit the pattern and still be outside the range of a double, such as 1e999. One
        // such number refuses the whole rectangle.
        if (!ok || !std::isfinite(v[i]))
            return std::nullopt;
    }
    return QRectF(v[0], v[1], v[2], v[3]);
}

QString AppSettings::dumpText()
{
    const SettingsKey settingsKeys[] = {
        SettingsKey::moveItemsToTopAfterPasting,
        SettingsKey::useDvorakKeyboardLayout,
        SettingsKey::defaultListStyle,
        SettingsKey::appearPosition,
        SettingsKey::quickPaste,
        SettingsKey::pasteToActiveApp,
        SettingsKey::pasteTextOption,
        SettingsKey::showStatusItem,
        SettingsKey::keepState,
        SettingsKey::navigationByVimKey,
        SettingsKey::removeHistoryItemsAfter,
        SettingsKey::floatWindowRect,
        SettingsKey::detachedWindowRect,
        SettingsKey::monitorPasteboardInterval,
    };
    QStringList keys;
    for (SettingsKey k : settingsKeys)
        keys << k.rawValue();
    for (ShortcutKey k : ShortcutKey::allCases())
        keys << k.rawValue();

    const UserDefaults& defaults = store();
    QStringList lines;
    for (const QString& k : keys) {
        // A key with neither a string nor a dictionary adds no line. Shortcuts are registered as
        // dictionaries, and describe() spreads each of those over several lines.
        if (const auto text = defaults.stringForKey(k))
            lines << k + QStringLiteral(": ") + *text;
        else if (const auto dictionary = defaults.dictionaryForKey(k))
            lines << k + QStringLiteral(": ") + describe(*dictionary, 0);
    }
    return lines.join(QLatin1Char('\n'));
}

AppSettings::DumpResult AppSettings::writeDump(const QString& folder)
{
    if (folder.isEmpty())
        return {{}, QStringLiteral("There is no temporary folder")};
    const QString path = QDir(folder).filePath(QStringLiteral("AppSettings.txt"));
    const QByteArray bytes = dumpText().toUtf8();
    QSaveFile file(path);
    // With the fallback off, open() fails when no temporary file can be created beside the target.
    // Otherwise it could write into the target directly, and a failure midway would leave half a
    // dump.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return {{}, file.errorString()};
    if (file.write(bytes) != bytes.size()) {
        // The text is copied first, so that cancelling cannot replace the reason for the failed
        // write.
        const QString error = file.errorString();
        file.cancelWriting();
        return {{}, error};
    }
    // The target is replaced only here; after any earlier failure a previous dump is still intact.
    if (!file.commit())
        return {{}, file.errorString()};
    return {path, {}};
}

double AppSettings::monitorPasteboardInterval()
{
    return monitorPasteboardInterval(store());
}

double AppSettings::monitorPasteboardInterval(const UserDefaults& store)
{
    const double interval = store.doubleForKey(key(SettingsKey::monitorPasteboardInterval));
    // The isfinite() test is needed for NaN, for which "interval <= 0" is false, and for infinity.
    // So 0 and -1 give 0.5, while 2 stays 2.
    if (!std::isfinite(interval) || interval <= 0)
        return defaultMonitorPasteboardInterval;
    return interval;
}

} // namespace tarnwick
