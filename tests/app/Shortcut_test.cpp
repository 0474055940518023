/*
 * Checks how a shortcut is read from and written to its stored dictionary, and how it maps to a Qt
 * menu key. The dictionary test starts from one valid record and changes a single entry at a time
 * through with(), so a refusal can be traced to that entry.
 */
#include "app/Shortcut.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// The valid record that the other dictionaries are derived from, produced by dictionary() itself
// so that it matches the stored form.
QVariantMap recorded()
{
    return Shortcut{9, ModifierFlag::shift | ModifierFlag::control, QStringLiteral("V"), QStringLiteral("v")}.dictionary();
}

// An invalid QVariant removes the entry instead of replacing it, so with("keyCode", {}) is the
// record without a key code.
QVariantMap with(const char* key, const QVariant& value)
{
    QVariantMap d = recorded();
    if (value.isValid())
        d.insert(QString::fromLatin1(key), value);
    else
        d.remove(QString::fromLatin1(key));
    return d;
}

} // namespace

TEST(Shortcut, StoredDictionary)
{
    const auto parsed = Shortcut::fromDictionary(recorded());
    ASSERT_TRUE(parsed.shortcut) << parsed.error.toStdString();
    EXPECT_EQ(parsed.shortcut->keyStroke(), (KeyStroke{9, ModifierFlag::shift | ModifierFlag::control}));
    EXPECT_EQ(parsed.shortcut->characters, QStringLiteral("V"));
    EXPECT_EQ(parsed.shortcut->dictionary(), recorded());
    // Device bits stay in the value but take no part in the key stroke.
    EXPECT_EQ(Shortcut::fromDictionary(with("modifierFlags", qint64(0x100000 | 0x108))).shortcut->keyStroke(),
              (KeyStroke{9, ModifierFlag::command}));
    // A plain int is accepted as a key code, whereas the text, double and bool in the table below
    // are refused even when they stand for a usable number.
    EXPECT_TRUE(Shortcut::fromDictionary(with("keyCode", int(9))).shortcut);

    // 0x10000 is the first key code that no longer fits 16 bits. Flags of 0x100 hold only a device
    // bit, so the record counts as having no modifier.
    const std::pair<const char*, QVariantMap> bad[] = {
        {"empty", {}},
        {"no key code", with("keyCode", {})},
        {"key code as text", with("keyCode", QStringLiteral("9"))},
        {"key code as double", with("keyCode", 9.0)},
        {"key code as bool", with("keyCode", true)},
        {"negative key code", with("keyCode", qint64(-1))},
        {"key code too large", with("keyCode", qint64(0x10000))},
        {"no flags", with("modifierFlags", {})},
        {"flags as text", with("modifierFlags", QStringLiteral("1048576"))},
        {"negative flags", with("modifierFlags", qint64(-0x100000))},
        {"no modifier", with("modifierFlags", qint64(0x100))},
        {"no characters", with("characters", {})},
        {"characters as number", with("characters", qint64(86))},
        {"no characters ignoring modifiers", with("charactersIgnoringModifiers", {})},
        {"characters ignoring modifiers as list", with("charactersIgnoringModifiers", QVariantList{QStringLiteral("v")})},
    };
    for (const auto& [name, dictionary] : bad) {
        SCOPED_TRACE(name);
        const auto result = Shortcut::fromDictionary(dictionary);
        EXPECT_FALSE(result.shortcut);
        // A refusal must also say why, so an empty error fails the row.
        EXPECT_FALSE(result.error.isEmpty());
    }
}

TEST(Shortcut, MenuKeyEquivalent)
{
    const auto resetState = Shortcut{15, ModifierFlag::command, QStringLiteral("r"), QStringLiteral("r")};
    // Command maps to Qt's ControlModifier, and key code 15 to the R key.
    EXPECT_EQ(resetState.menuKeyEquivalent(), QKeyCombination(Qt::ControlModifier, Qt::Key_R));
    const auto previousList = Shortcut{33, ModifierFlag::shift | ModifierFlag::command, QStringLiteral("["), QStringLiteral("{")};
    // Must stop the test when there is no value, as the next line dereferences it.
    ASSERT_TRUE(previousList.menuKeyEquivalent());
    EXPECT_EQ(previousList.menuKeyEquivalent()->keyboardModifiers(), Qt::ShiftModifier | Qt::ControlModifier);
    // A key code without a Qt counterpart gives no equivalent, even though the modifier is valid.
    EXPECT_FALSE((Shortcut{300, ModifierFlag::command, {}, {}}.menuKeyEquivalent()));
}
