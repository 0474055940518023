#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tarnwick {

// The settings keys under which the recorded global shortcuts are stored.
class ShortcutKey {
public:
    enum Value : unsigned char {
        showInterface,
        resetState,
        showPreviousList,
        showNextList,
        quickSelectList,
        emptyClipboard,
        emptyItems,
        pasteAsPlainText,
    };
    static constexpr int caseCount = pasteAsPlainText + 1;

    constexpr ShortcutKey(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    // Exact match of a stored key; none for any other text.
    static std::optional<ShortcutKey> fromRawValue(QStringView rawValue);
    static const std::array<ShortcutKey, caseCount>& allCases();

private:
    Value m_value;
};

} // namespace tarnwick
