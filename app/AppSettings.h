#pragma once

#include "app/SettingsKey.h"
#include "platform/TemporaryDirectory.h"

#include <QProcessEnvironment>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarnwick {

class UserDefaults;

// The program's settings store: one suite, opened on first use and kept for
// the life of the process. Readers and writers use store()'s typed accessors
// with SettingsKey::rawValue() or ShortcutKey::rawValue() as the key.
class AppSettings {
public:
    static QString suiteName();

    // The shared store. When the suite cannot be opened the process stops
    // here: the program cannot run without its settings.
    static UserDefaults& store();
    // Replaces the shared store (tests); null goes back to the real one.
    static void setSharedForTesting(UserDefaults* store);

    // Values registered at every launch (memory only, below stored values).
    static QVariantMap registrationDictionary();
    // Registers the defaults, applies the environment overrides, then
    // migrates the two legacy keys. Call once, before any setting is read.
    static void registerDefaults(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // Each variable named like a settings key is written into the store
    // (so it persists): "true"/"false" a bool, empty removes the key, a
    // decimal 64-bit integer a number, anything else the text itself.
    static void applyEnvironmentOverrides(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    // True when a stored or registered value exists for the key.
    static bool hasValue(SettingsKey key);
    // Stores the frame's text form under the key, or removes the key.
    static void setRect(const std::optional<QRectF>& rect, SettingsKey key);
    // "{{x, y}, {w, h}}" and back; none when the text is not that form.
    static QString stringFromRect(const QRectF& rect);
    static std::optional<QRectF> rectFromString(const QString& text);

    // The main settings as text, one "key: value" line each.
    static QString dumpText();
    struct DumpResult {
        QString path;  // the written file, empty on failure
        QString error; // why it failed
    };
    // Writes dumpText() atomically to "AppSettings.txt" in `folder`.
    static DumpResult writeDump(const QString& folder = TemporaryDirectory::path());

    // The poll interval in seconds; a value that is not positive (or not a
    // number) gives the default, since it would spin the poll timer.
    static double monitorPasteboardInterval();
    static double monitorPasteboardInterval(const UserDefaults& store);
    static constexpr double defaultMonitorPasteboardInterval = 0.5;
};

} // namespace tarnwick
