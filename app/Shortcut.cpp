/*
 * Converts a recorded shortcut to and from its settings dictionary. Reading checks one entry after
 * another and stops at the first failure with its message, so a Shortcut comes back only when
 * every check has passed. Writing produces the same four entries, and the menu key goes through
 * keyStroke(), which drops flags outside the shortcut mask.
 */
#include "app/Shortcut.h"

#include <QMetaType>

#include <limits>

namespace tarnwick {

namespace {

std::optional<qint64> integer(const QVariant& value)
{
    // Goes by the stored type rather than by what QVariant could convert, so the text "12" and the
    // double 12.0 are both refused.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::ULongLong:
        // Larger values would turn negative in the conversion to qint64.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

} // namespace

Shortcut::Parsed Shortcut::fromDictionary(const QVariantMap& dictionary)
{
    const auto keyCode = integer(dictionary.value(QStringLiteral("keyCode")));
    if (!keyCode)
        return {std::nullopt, QStringLiteral("keyCode is missing or not an integer")};
    // Must come before the cast to quint16 below, which would turn 65536 into 0.
    if (*keyCode < 0 || *keyCode > 0xFFFF)
        return {std::nullopt, QStringLiteral("keyCode is out of range")};
    const auto flags = integer(dictionary.value(QStringLiteral("modifierFlags")));
    if (!flags)
        return {std::nullopt, QStringLiteral("modifierFlags is missing or not an integer")};
    if (*flags < 0)
        return {std::nullopt, QStringLiteral("modifierFlags is negative")};
    // The mask only serves the test; the flags are stored whole, other bits included.
    if ((quint64(*flags) & ModifierFlag::shortcutMask) == 0)
        return {std::nullopt, QStringLiteral("modifierFlags holds no modifier")};
    const QVariant characters = dictionary.value(QStringLiteral("characters"));
    const QVariant ignoringModifiers = dictionary.value(QStringLiteral("charactersIgnoringModifiers"));
    if (characters.typeId() != QMetaType::QString)
        return {std::nullopt, QStringLiteral("characters is missing or not a text")};
    if (ignoringModifiers.typeId() != QMetaType::QString)
        return {std::nullopt, QStringLiteral("charactersIgnoringModifiers is missing or not a text")};
    return {Shortcut{quint16(*keyCode), quint64(*flags), characters.toString(), ignoringModifiers.toString()}, {}};
}

QVariantMap Shortcut::dictionary() const
{
    // Both numbers go out as qint64, a type integer() accepts when the dictionary is read back.
    return {
        {QStringLiteral("charactersIgnoringModifiers"), charactersIgnoringModifiers},
        {QStringLiteral("keyCode"), qint64(keyCode)},
        {QStringLiteral("characters"), characters},
        {QStringLiteral("modifierFlags"), qint64(modifierFlags)},
    };
}

std::optional<QKeyCombination> Shortcut::menuKeyEquivalent() const
{
    return KeyMapping::qtKeyCombination(keyStroke());
}

} // namespace tarnwick
