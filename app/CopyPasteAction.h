#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tarnwick {

class PasteItem;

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

    static QString rawValue(PreferTextType type);
    static std::optional<PreferTextType> preferTextTypeFromRawValue(const QString& raw);
};

} // namespace tarnwick
