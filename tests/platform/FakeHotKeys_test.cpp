/*
 * Checks the registration rules of FakeHotKeys: which key presses fire, which registrations are
 * refused, and what stays grabbed afterwards. The fixture connects the activated signal to a list,
 * and pressed() simulates one key press and returns the ids that it fired. Tests compare that list
 * with registeredIds() and grabbed(), so the signal, the ids and the grabs have to agree after
 * every change.
 */
#include "platform/memory/FakeHotKeys.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

class FakeHotKeysTest : public testing::Test {
protected:
    FakeHotKeysTest()
    {
        QObject::connect(&hotKeys, &HotKeys::activated, &hotKeys, [this](const QString& id) { fired.append(id); });
    }

    // Clears the list first, so the result holds this press only. It relies on activated being
    // delivered before press() returns.
    QStringList pressed(quint16 keyCode, quint64 flags)
    {
        fired.clear();
        hotKeys.press(keyCode, flags);
        return fired;
    }

    FakeHotKeys hotKeys;
    QStringList fired;
};

const QString kShow = QStringLiteral("shortcuts-select-interface");
const QString kEmpty = QStringLiteral("shortcuts-empty-clipboard");
constexpr quint64 kShiftControl = 0x60000;

} // namespace

// Modifiers must match as a set: control alone is too few and an added command is too many. Caps
// lock and device bits are ignored, so they do not stop a press from firing.
TEST_F(FakeHotKeysTest, PressFiresOnlyTheExactCombination)
{
    ASSERT_TRUE(hotKeys.registerHotKey(kShow, 9, kShiftControl));
    const struct {
        quint16 code;
        quint64 flags;
        bool fires;
    } presses[] = {
        {9, kShiftControl, true},
        {9, kShiftControl | 0x10000 | 0x100, true}, // caps lock and device bits
        {9, ModifierFlag::control, false},
        {9, kShiftControl | ModifierFlag::command, false},
        {47, kShiftControl, false},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(testing::Message() << p.code << " " << p.flags);
        EXPECT_EQ(pressed(p.code, p.flags), p.fires ? QStringList{kShow} : QStringList{});
    }
}

TEST_F(FakeHotKeysTest, RefusedRegistrationsLeaveNothingBehind)
{
    ASSERT_TRUE(hotKeys.registerHotKey(kShow, 9, kShiftControl));
    hotKeys.setTakenElsewhere({8, ModifierFlag::command});
    // The last row adds the caps lock bit to the combination that kShow holds. Since that bit is
    // ignored, it counts as the same shortcut and is refused for another id.
    const struct {
        const char* what;
        quint16 code;
        quint64 flags;
    } refused[] = {
        {"unknown key code", 52, ModifierFlag::command},
        {"beyond the table", 300, ModifierFlag::command},
        {"held by another program", 8, ModifierFlag::command},
        {"already registered under another id", 9, kShiftControl | 0x10000},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(hotKeys.registerHotKey(kEmpty, r.code, r.flags));
        // Checked after each refusal, so a half-finished registration of kEmpty would be noticed
        // at the row that caused it.
        EXPECT_EQ(hotKeys.registeredIds(), QStringList{kShow});
        EXPECT_EQ(hotKeys.grabbed(), (QList<KeyStroke>{{9, kShiftControl}}));
    }
    EXPECT_EQ(pressed(9, kShiftControl), QStringList{kShow});
}

TEST_F(FakeHotKeysTest, RegisteringAnIdAgainReplacesItsShortcut)
{
    ASSERT_TRUE(hotKeys.registerHotKey(kShow, 9, kShiftControl));
    ASSERT_TRUE(hotKeys.registerHotKey(kShow, 9, 0x120000));
    // The old combination must stop firing as soon as the id has a new one; an id holds one
    // shortcut at a time.
    EXPECT_EQ(pressed(9, kShiftControl), QStringList{});
    EXPECT_EQ(pressed(9, 0x120000), QStringList{kShow});

    // A replacement that fails still releases the old shortcut.
    hotKeys.setTakenElsewhere({7, ModifierFlag::command});
    EXPECT_FALSE(hotKeys.registerHotKey(kShow, 7, ModifierFlag::command));
    // After the failed replacement the id is gone altogether: it has neither the new shortcut nor
    // the old one.
    EXPECT_TRUE(hotKeys.registeredIds().isEmpty());
    EXPECT_EQ(pressed(9, 0x120000), QStringList{});

    // The released combination is free for another id.
    EXPECT_TRUE(hotKeys.registerHotKey(kEmpty, 9, 0x120000));
    EXPECT_EQ(pressed(9, 0x120000), QStringList{kEmpty});
}

TEST_F(FakeHotKeysTest, UnregisterReleasesTheGrabs)
{
    ASSERT_TRUE(hotKeys.registerHotKey(kShow, 9, kShiftControl));
    ASSERT_TRUE(hotKeys.registerHotKey(kEmpty, 96, ModifierFlag::command));
    hotKeys.unregisterHotKey(kShow);
    // Unregistering an unknown id must be harmless and leave the remaining grab on key 96 in
    // place.
    hotKeys.unregisterHotKey(QStringLiteral("never registered"));
    EXPECT_EQ(hotKeys.grabbed(), (QList<KeyStroke>{{96, ModifierFlag::command}}));
    EXPECT_EQ(pressed(9, kShiftControl), QStringList{});
    hotKeys.unregisterAll();
    EXPECT_TRUE(hotKeys.grabbed().isEmpty());
    EXPECT_TRUE(hotKeys.registeredIds().isEmpty());
    EXPECT_EQ(pressed(96, ModifierFlag::command), QStringList{});
}
