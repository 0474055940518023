/*
 * Maps each key to its stored name and back through one table indexed by the enumerator's value.
 * Lookup by name walks allCases() and compares with that table, so both directions agree.
 */
#include "app/ShortcutKey.h"

#include <utility>

namespace tarnwick {

namespace {

// Stored key names of the recorded shortcuts.
constexpr const char* kRawValues[] = {
    "shortcuts-select-interface",
    "shortcuts-reset-state",
    "shortcuts-select-previous-list",
    "shortcuts-select-next-list",
    "shortcuts-quick-select-list",
    "shortcuts-empty-clipboard",
    "shortcuts-empty-items",
    "shortcuts-paste-as-plain-text",
};
// Checks the number of names, not their order: they must stand in the order of Value, as value 2
// picks the third name.
static_assert(std::size(kRawValues) == ShortcutKey::caseCount);

template <std::size_t... I>
constexpr std::array<ShortcutKey, sizeof...(I)> makeCases(std::index_sequence<I...>)
{
    return {ShortcutKey(ShortcutKey::Value(I))...};
}

} // namespace

QString ShortcutKey::rawValue() const
{
    return QString::fromLatin1(kRawValues[m_value]);
}

std::optional<ShortcutKey> ShortcutKey::fromRawValue(QStringView rawValue)
{
    for (ShortcutKey key : allCases()) {
        if (rawValue == QLatin1String(kRawValues[key]))
            return key;
    }
    return std::nullopt;
}

const std::array<ShortcutKey, ShortcutKey::caseCount>& ShortcutKey::allCases()
{
    // Built at compile time with static storage, so the returned reference stays valid.
    static constexpr auto cases = makeCases(std::make_index_sequence<ShortcutKey::caseCount>());
    return cases;
}

} // namespace tarnwick
