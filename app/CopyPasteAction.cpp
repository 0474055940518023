#include "app/CopyPasteAction.h"

#include <array>

namespace tarnwick {

namespace {
constexpr std::array<const char*, 8> kRawValues = {
    "userDefaults", "plainText", "originText", "plainTextWithDashBullet", "plainTextWithStarBullet",
    "plainTextWithNumberedBullet", "plainTextWithoutBullet", "markdownForURL",
};
} // namespace

QList<CopyPasteAction> CopyPasteAction::splitIntoSingleItemActions() const
{
    QList<CopyPasteAction> actions;
    actions.reserve(pasteItems.size());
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
