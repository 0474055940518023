#pragma once

#include "platform/KeyMapping.h"

#include <QKeyCombination>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarnwick {

// A recorded keyboard shortcut in the form the settings store keeps it: a
// dictionary with "keyCode", "modifierFlags" (integers), "characters" and
// "charactersIgnoringModifiers" (texts).
struct Shortcut {
    quint16 keyCode = 0;
    quint64 modifierFlags = 0;
    QString characters;
    QString charactersIgnoringModifiers;

    struct Parsed;
    // Every entry must be there with its type, the key code in range and at
    // least one of the four shortcut modifiers set (a bare key taken
    // system-wide would stop it from typing anywhere).
    static Parsed fromDictionary(const QVariantMap& dictionary);
    QVariantMap dictionary() const;

    KeyStroke keyStroke() const { return {keyCode, modifierFlags & ModifierFlag::shortcutMask}; }
    // The key equivalent of a menu item; none when the key has no Qt key.
    std::optional<QKeyCombination> menuKeyEquivalent() const;
};

struct Shortcut::Parsed {
    std::optional<Shortcut> shortcut;
    QString error; // why the dictionary is no shortcut
};

} // namespace tarnwick
