#pragma once

#include <QKeyCombination>
#include <QList>
#include <QtGlobal>

#include <optional>

namespace tarnwick {

// Modifier masks in the stored form of shortcuts and settings.
namespace ModifierFlag {
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 command = 0x100000;
// The four that take part in a shortcut; other bits (caps lock, numeric pad,
// function key, device-dependent low bits) are ignored when matching.
inline constexpr quint64 shortcutMask = shift | control | option | command;
} // namespace ModifierFlag

// The layout a stored key code is read in. Key codes name key positions; the
// Dvorak layout puts other symbols on most of the letter and punctuation keys.
enum class KeyLayout { ansi, dvorak };

// A key plus modifiers in the stored form (virtual key code and flag mask).
struct KeyStroke {
    quint16 keyCode = 0;
    quint64 modifierFlags = 0;
    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// The one table between stored key codes and modifier masks, X key symbols and
// masks, and Qt keys. Modifiers follow the desktop convention for the stored
// masks: Command is Ctrl, Control is Super (Meta), Option is Alt.
namespace KeyMapping {

// Every stored key code the table knows, ascending.
QList<quint16> keyCodes();

// The X key symbol the key produces without Shift in the given layout.
std::optional<quint32> xKeySym(quint16 keyCode, KeyLayout layout = KeyLayout::ansi);
// The key that produces this symbol, with or without Shift (either letter case).
std::optional<quint16> keyCodeForXKeySym(quint32 keySym, KeyLayout layout = KeyLayout::ansi);

// X modifier state bits (ShiftMask, ControlMask, Mod1Mask, Mod4Mask) and back;
// lock bits and other X modifiers are dropped.
quint32 xModifiers(quint64 modifierFlags);
quint64 modifierFlagsForX(quint32 xState);

Qt::KeyboardModifiers qtModifiers(quint64 modifierFlags);
quint64 modifierFlagsForQt(Qt::KeyboardModifiers modifiers);

// Keypad keys carry Qt::KeypadModifier. The reverse direction also accepts the
// key Qt reports with Shift held (Shift+[ arrives as Qt::Key_BraceLeft).
std::optional<QKeyCombination> qtKeyCombination(const KeyStroke& stroke);
std::optional<KeyStroke> keyStrokeForQt(QKeyCombination combination);

} // namespace KeyMapping

} // namespace tarnwick
