/*
 * Writes the chosen items to a pasteboard and decides whether text goes out plain. write() clears
 * the board once, then takes one of two paths by the frontmost application: a file manager gets
 * the items gathered into a single write, any other target gets them one after another in the
 * preferred text form. The plain-text decision combines the modifiers of the current event with
 * two settings. Overloads without a settings argument use the shared store and pass on to the ones
 * that do the work.
 */
#include "app/CopyPasteAction.h"

#include "app/AppSettings.h"
#include "app/CurrentEvent.h"
#include "app/PasteItemPasteboard.h"
#include "platform/Logger.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"

#include <array>

namespace tarnwick {

namespace {
// Indexed by the value of PreferTextType in both directions, so the order must match the enum, and
// a form added there needs its string at the same place here.
constexpr std::array<const char*, 8> kRawValues = {
    "userDefaults", "plainText", "originText", "plainTextWithDashBullet", "plainTextWithStarBullet",
    "plainTextWithNumberedBullet", "plainTextWithoutBullet", "markdownForURL",
};
} // namespace

namespace {

const Logger& log()
{
    static const Logger logger(QStringLiteral("CopyPasteAction"));
    return logger;
}

} // namespace

bool CopyPasteAction::isFileManager(const QString& bundleIdentifier)
{
    if (bundleIdentifier == QLatin1String("com.apple.finder"))
        return true;
    // Desktop entry ids, and the window classes that stand in without one.
    static const QStringList desktopFileManagers = {
        QStringLiteral("org.gnome.nautilus"), QStringLiteral("nautilus"),     QStringLiteral("org.kde.dolphin"),
        QStringLiteral("dolphin"),            QStringLiteral("thunar"),       QStringLiteral("org.xfce.thunar"),
        QStringLiteral("nemo"),               QStringLiteral("pcmanfm"),      QStringLiteral("pcmanfm-qt"),
        QStringLiteral("caja"),
    };
    // The list is compared with the lower-cased identifier, so its entries must be lower case:
    // "org.gnome.Nautilus" matches, as does "Thunar". The Finder identifier above must match
    // exactly.
    return desktopFileManagers.contains(bundleIdentifier.toLower());
}

qint64 CopyPasteAction::write(Pasteboard& pasteboard, const std::optional<RunningApplication>& frontmostApplication) const
{
    return write(pasteboard, frontmostApplication, AppSettings::store());
}

qint64 CopyPasteAction::write(Pasteboard& pasteboard, const std::optional<RunningApplication>& frontmostApplication,
                              const UserDefaults& settings) const
{
    // Clearing first would wipe the user's clipboard for nothing (an empty
    // search result, for one).
    if (pasteItems.isEmpty())
        return pasteboard.changeCount();

    pasteboard.clearContents();
    // On this path preferTextType and the settings play no part; the items are collected first so
    // that they reach the board together.
    if (frontmostApplication && isFileManager(frontmostApplication->bundleIdentifier)) {
        QList<PasteboardItem> items;
        items.reserve(pasteItems.size());
        for (qsizetype i = 0; i < pasteItems.size(); ++i) {
            log().info("Write to pasteboard item for Finder %ld", {qint64(i + 1)});
            items.append(PasteItemPasteboard::pasteboardItem(*pasteItems[i]));
        }
        pasteboard.writeItems(items);
        return pasteboard.changeCount();
    }

    // Only the log uses this name; the item writer gets the application itself.
    const QString target = frontmostApplication && !frontmostApplication->bundleIdentifier.isEmpty()
        ? frontmostApplication->bundleIdentifier
        : QStringLiteral("Unknown");
    for (qsizetype i = 0; i < pasteItems.size(); ++i) {
        PasteItemPasteboard::write(*pasteItems[i], pasteboard, preferTextType, frontmostApplication, settings);
        log().info("Write to pasteboard item %ld for %{public}s", {qint64(i + 1), target});
    }
    return pasteboard.changeCount();
}

bool CopyPasteAction::shouldPastePlainText()
{
    return shouldPastePlainText(AppSettings::store());
}

// Outside a CurrentEvent::Scope there are no flags, so the pasteTextOption setting alone decides.
bool CopyPasteAction::shouldPastePlainText(const UserDefaults& settings)
{
    return shouldPastePlainText(CurrentEvent::modifierFlags(),
                                settings.integerForKey(SettingsKey(SettingsKey::plainTextMode).rawValue()),
                                settings.integerForKey(SettingsKey(SettingsKey::pasteTextOption).rawValue()));
}

bool CopyPasteAction::shouldPastePlainText(std::optional<quint64> eventModifierFlags, qint64 plainTextMode,
                                           qint64 pasteTextOption)
{
    // A negative mask is no set of modifier bits: it is never held.
    const bool held = eventModifierFlags && plainTextMode >= 0
        && (*eventModifierFlags & quint64(plainTextMode)) == quint64(plainTextMode);
    // All bits of the mask must be down, and others may be: with mask 6, flags 7 count as held and
    // flags 2 don't. If held, option 1 gives false and any other option true; if not held, the
    // reverse. A mask of 0 counts as held during any event.
    return held != (pasteTextOption == 1);
}

QList<CopyPasteAction> CopyPasteAction::splitIntoSingleItemActions() const
{
    QList<CopyPasteAction> actions;
    actions.reserve(pasteItems.size());
    // The new actions point to the same items, so these must outlive them too.
    for (PasteItem* item : pasteItems)
        actions.append(CopyPasteAction{action, preferTextType, {item}});
    return actions;
}

QString CopyPasteAction::rawValue(PreferTextType type)
{
    return QString::fromLatin1(kRawValues[size_t(type)]);
}

std::optional<CopyPasteAction::PreferTextType> CopyPasteAction::preferTextTypeFromRawValue(const QString& raw)
{
    for (size_t i = 0; i < kRawValues.size(); ++i)
        if (raw == QLatin1String(kRawValues[i]))
            return PreferTextType(i);
    return std::nullopt;
}

} // namespace tarnwick
