#pragma once

#include "platform/Workspace.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarnwick {

class PasteItem;
class Pasteboard;
class UserDefaults;

// One copy or paste request: what to do, the text form to write, and the items
// (objects of the main context) in the order they are written.
struct CopyPasteAction {
    enum class Action { copy = 0, paste = 1 };

    enum class PreferTextType {
        userDefaults,
        plainText,
        originText,
        plainTextWithDashBullet,
        plainTextWithStarBullet,
        plainTextWithNumberedBullet,
        plainTextWithoutBullet,
        markdownForURL,
    };

    Action action = Action::copy;
    PreferTextType preferTextType = PreferTextType::userDefaults;
    QList<PasteItem*> pasteItems;

    // One action per item, same action and text form; empty for no items.
    QList<CopyPasteAction> splitIntoSingleItemActions() const;

    // Replaces the board's contents with the items in the chosen form and
    // returns the change count after the write, for the caller to take as
    // handled. A file manager gets every item whole, in one write. No items:
    // nothing is written and the board keeps what it holds. `action` plays no
    // part here.
    // Settings are read from `settings`, or from the shared store.
    qint64 write(Pasteboard& pasteboard, const std::optional<RunningApplication>& frontmostApplication) const;
    qint64 write(Pasteboard& pasteboard, const std::optional<RunningApplication>& frontmostApplication,
                 const UserDefaults& settings) const;

    // Whether the userDefaults form is written as plain text right now: the
    // plain-text modifier is held in the current event, flipped when plain
    // text is the chosen default.
    static bool shouldPastePlainText();
    static bool shouldPastePlainText(const UserDefaults& settings);
    // The same rule on given values; none for no current event.
    static bool shouldPastePlainText(std::optional<quint64> eventModifierFlags, qint64 plainTextMode, qint64 pasteTextOption);

    // Applications that take files: the macOS one (synced items carry it) and the desktop's.
    static bool isFileManager(const QString& bundleIdentifier);

    static QString rawValue(PreferTextType type);
    static std::optional<PreferTextType> preferTextTypeFromRawValue(const QString& raw);
};

} // namespace tarnwick
