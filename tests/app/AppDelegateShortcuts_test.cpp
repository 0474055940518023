/*
 * Checks how stored shortcuts become global hot keys and menu key equivalents, and how key events
 * are handled while the application's windows have the focus. Storing a shortcut makes the
 * delegate register the whole set again, so tests can read the result straight after the setting
 * changes; calling registerGlobalShortcuts() directly adds the list of names that failed. Pressing
 * a registered hot key leads through the delegate to the shell, the pasteboard or a signal of the
 * window model. The later tests send key events first to the handler itself and then through a
 * real Qt window.
 */
#include "app/Shortcut.h"
#include "platform/Logger.h"
#include "tests/app/PastingFixture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

constexpr quint64 kShift = ModifierFlag::shift, kControl = ModifierFlag::control, kCommand = ModifierFlag::command,
                  kOption = ModifierFlag::option;

// Builds the stored form of a shortcut. The characters are placeholders: the tests depend on the
// key code and the flags only.
QVariantMap shortcut(quint16 keyCode, quint64 flags)
{
    return Shortcut{keyCode, flags, QStringLiteral("x"), QStringLiteral("x")}.dictionary();
}

QString raw(ShortcutKey key)
{
    return key.rawValue();
}

// Looks for a text in the recent entries of the delegate's category. Older entries match as well,
// so a test clears the log before the step it wants to check.
bool logged(const QString& text)
{
    for (const LogEntry& entry : Logger::recentEntries())
        if (entry.category == QLatin1String("AppDelegate") && entry.message.contains(text))
            return true;
    return false;
}

class ShortcutsTest : public PastingTest {
protected:
    // Writes any value, including malformed ones, past the type checks that Shortcut would impose.
    void storeShortcut(ShortcutKey key, const QVariant& value) { settings->setObject(value, raw(key)); }
    QList<KeyStroke> grabbed() const { return hotKeys.grabbed(); }
};

} // namespace

TEST_F(ShortcutsTest, DefaultsGiveOneHotKeyAndThreeMenuKeys)
{
    startPasting();
    // The returned list names the shortcuts that could not be registered, so empty means success.
    EXPECT_TRUE(delegate->registerGlobalShortcuts().isEmpty());
    EXPECT_EQ(hotKeys.registeredIds(), QStringList{raw(ShortcutKey::showInterface)});
    EXPECT_EQ(grabbed(), (QList<KeyStroke>{{9, kShift | kControl}}));
    // Qt's Control modifier stands for the Command key on macOS, which is why the menu equivalents
    // are written with it.
    EXPECT_EQ(shell.menuKeyEquivalents.value(raw(ShortcutKey::resetState)), QKeyCombination(Qt::ControlModifier, Qt::Key_R));
    EXPECT_TRUE(shell.menuKeyEquivalents.value(raw(ShortcutKey::showPreviousList)));
    EXPECT_TRUE(shell.menuKeyEquivalents.value(raw(ShortcutKey::showNextList)));
    // The entry must exist but hold no key. Since value() gives the same empty result for a
    // missing entry, contains() has to be checked separately.
    ASSERT_TRUE(shell.menuKeyEquivalents.contains(raw(ShortcutKey::quickSelectList)));
    EXPECT_FALSE(shell.menuKeyEquivalents.value(raw(ShortcutKey::quickSelectList)));
    EXPECT_EQ(AppDelegate::shortcutsDefaultKeys().size(), 8);
}

// Each bad value is stored in turn under a shortcut that has no default hot key. The hot key for
// showInterface must stay registered, so one bad entry does not take the others down.
TEST_F(ShortcutsTest, UnusableStoredShortcutsRegisterNothingAndAreLogged)
{
    startPasting();
    QVariantMap noKeyCode = shortcut(2, kCommand | kOption);
    noKeyCode.remove(QStringLiteral("keyCode"));
    QVariantMap textFlags = shortcut(2, kCommand | kOption);
    textFlags.insert(QStringLiteral("modifierFlags"), QStringLiteral("1572864"));
    // The text spells the same number as before, 2, but a key code of the wrong type is refused
    // and not converted.
    QVariantMap textKeyCode = shortcut(2, kCommand | kOption);
    textKeyCode.insert(QStringLiteral("keyCode"), QStringLiteral("2"));
    QVariantMap noCharacters = shortcut(2, kCommand | kOption);
    noCharacters.remove(QStringLiteral("characters"));

    const std::pair<const char*, QVariant> cases[] = {
        {"no key code", noKeyCode},
        {"flags as text", textFlags},
        {"key code as text", textKeyCode},
        {"no characters", noCharacters},
        {"bare key", shortcut(2, 0)},
        {"not a dictionary", QStringLiteral("cmd-opt-d")},
        {"a list", QVariantList{qint64(2), qint64(kCommand)}},
    };
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        // Clears the entries of the previous case, which carry the same message.
        Logger::clearRecentEntries();
        storeShortcut(ShortcutKey::emptyClipboard, stored); // re-registers on its own
        EXPECT_EQ(hotKeys.registeredIds(), QStringList{raw(ShortcutKey::showInterface)});
        // Called again only for its return value; the hot keys have already been rewritten by the
        // change above.
        EXPECT_EQ(delegate->registerGlobalShortcuts(), QStringList{raw(ShortcutKey::emptyClipboard)});
        EXPECT_TRUE(logged(QStringLiteral("shortcuts-empty-clipboard is not usable")));
    }
    // A menu shortcut that is unusable clears its key equivalent.
    storeShortcut(ShortcutKey::resetState, textFlags);
    EXPECT_FALSE(shell.menuKeyEquivalents.value(raw(ShortcutKey::resetState)));

    // Nothing stored, or an empty recording, is not worth a word.
    settings->removeObject(raw(ShortcutKey::resetState));
    Logger::clearRecentEntries();
    // The last bad value from the loop is still stored and would be reported again if it were not
    // removed.
    settings->removeObject(raw(ShortcutKey::emptyClipboard));
    // An empty map is what a cleared shortcut looks like, so it counts as no shortcut and not as a
    // broken one.
    storeShortcut(ShortcutKey::emptyItems, QVariantMap());
    EXPECT_TRUE(delegate->registerGlobalShortcuts().isEmpty());
    EXPECT_FALSE(logged(QStringLiteral("not usable")));
}

TEST_F(ShortcutsTest, TakenKeyIsReportedAsNotRegistered)
{
    // Claimed before the start, so that even the first registration meets a key that is taken.
    hotKeys.setTakenElsewhere({9, kShift | kControl});
    storeShortcut(ShortcutKey::emptyItems, shortcut(51, kCommand | kOption));
    startPasting();
    EXPECT_EQ(delegate->registerGlobalShortcuts(), QStringList{raw(ShortcutKey::showInterface)});
    // The refusal of one key does not stop the rest from being registered.
    EXPECT_EQ(hotKeys.registeredIds(), QStringList{raw(ShortcutKey::emptyItems)});
    EXPECT_FALSE(hotKeys.press(9, kShift | kControl));
}

TEST_F(ShortcutsTest, ChangingAnyShortcutRewritesAllOfThem)
{
    startPasting();
    delegate->registerGlobalShortcuts();

    // A menu shortcut changes only the menu equivalent. The set of grabbed keys is the same as
    // before, so nothing is registered twice.
    storeShortcut(ShortcutKey::quickSelectList, shortcut(37, kCommand));
    EXPECT_EQ(shell.menuKeyEquivalents.value(raw(ShortcutKey::quickSelectList)), QKeyCombination(Qt::ControlModifier, Qt::Key_L));
    EXPECT_EQ(grabbed(), (QList<KeyStroke>{{9, kShift | kControl}}));

    storeShortcut(ShortcutKey::pasteAsPlainText, shortcut(9, kCommand | kOption | kShift));
    EXPECT_EQ(hotKeys.registeredIds().size(), 2);
    EXPECT_TRUE(hotKeys.press(9, kCommand | kOption | kShift));

    // A removed shortcut stops working at once.
    storeShortcut(ShortcutKey::showInterface, QVariantMap());
    EXPECT_EQ(hotKeys.registeredIds(), QStringList{raw(ShortcutKey::pasteAsPlainText)});
    EXPECT_FALSE(hotKeys.press(9, kShift | kControl));
}

// The three actions end in different places: emptying the clipboard is done by the delegate
// itself, removing all items only asks the shell for its alert, and the plain-text paste is passed
// on as a signal of the window model.
TEST_F(ShortcutsTest, GlobalShortcutActions)
{
    storeShortcut(ShortcutKey::emptyClipboard, shortcut(14, kCommand | kOption));
    storeShortcut(ShortcutKey::emptyItems, shortcut(51, kCommand | kOption));
    storeShortcut(ShortcutKey::pasteAsPlainText, shortcut(9, kCommand | kOption | kShift));
    board.setContents({textItem(QStringLiteral("secret"))});
    startPasting();
    delegate->registerGlobalShortcuts();
    int plainTextPastes = 0;
    QObject::connect(&delegate->windowViewModel(), &WindowViewModel::pasteAsPlainText, [&] { ++plainTextPastes; });

    // The extra low bit, 0x100, is not part of the registered flags and must not keep the hot key
    // from matching.
    ASSERT_TRUE(hotKeys.press(14, kCommand | kOption | 0x100));
    EXPECT_TRUE(board.items().isEmpty());
    // Emptying changes the pasteboard too, so the delegate has to take note of the new count as it
    // does after its own writes.
    EXPECT_EQ(delegate->pasteboardCurrentChangeCount(), board.changeCount());
    ASSERT_TRUE(hotKeys.press(51, kCommand | kOption));
    ASSERT_TRUE(hotKeys.press(9, kCommand | kOption | kShift));
    EXPECT_EQ(shell.calls, (QStringList{QStringLiteral("hud Clipboard is Emptied"), QStringLiteral("removeAllItemsAlert")}));
    EXPECT_EQ(plainTextPastes, 1);

    // Menu shortcuts and unknown names do nothing here.
    shell.calls.clear();
    for (const char* name : {"shortcuts-reset-state", "shortcuts-quick-select-list", "shortcuts-unknown", ""})
        delegate->performShortcutAction(QString::fromLatin1(name));
    EXPECT_TRUE(shell.calls.isEmpty());
}

TEST_F(ShortcutsTest, ShowInterface)
{
    // Inputs and the exact shell calls for one press of the hot key. An unknown position such as 7
    // is treated like 0. A standalone window takes precedence: it comes to the front even when the
    // panel is marked as visible, where the panel itself would be hidden.
    struct Case {
        const char* name;
        qint64 appearPosition;
        bool standalone;
        bool panelVisible;
        QStringList calls;
    } cases[] = {
        {"visible panel hides", 0, false, true, {"hidePanel animated"}},
        {"under the status item", 0, false, false, {"highlightStatusItem", "showPanel 0"}},
        {"unknown position is the status item", 7, false, false, {"highlightStatusItem", "showPanel 0"}},
        {"at the cursor", 1, false, false, {"showPanel 1"}},
        {"at the last position", 2, false, false, {"showPanel 2"}},
        {"standalone window to the front", 0, true, true, {"standaloneFront"}},
        {"standalone window to the mouse", 1, true, false, {"standaloneFront toMouse"}},
    };
    startPasting();
    delegate->registerGlobalShortcuts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(SettingsKey::appearPosition, c.appearPosition);
        delegate->windowViewModel().setIsStandaloneWindow(c.standalone);
        shell.panelVisible = c.panelVisible;
        // Drops the calls of the previous case and of start-up, as the comparison below is exact.
        shell.calls.clear();
        ASSERT_TRUE(hotKeys.press(9, kShift | kControl));
        EXPECT_EQ(shell.calls, c.calls);
    }
}

// The user may still be holding the hot key's modifiers when the paste is sent, and they would mix
// with the posted keystroke. The flags of the hot key are therefore handed over with the paste.
TEST_F(ShortcutsTest, PasteWaitsForTheHotKeyModifiers)
{
    startPasting();
    delegate->registerGlobalShortcuts();
    shell.panelVisible = false;
    ASSERT_TRUE(hotKeys.press(9, kShift | kControl));
    const auto items = savedItems({QStringLiteral("x")});
    // Emitted on the model directly, as a selection in the panel would be. The paste is there as
    // soon as the signal returns, without running the scheduler.
    Q_EMIT delegate->windowViewModel().pasteOrCopyPasteItems({CopyPasteAction::Action::paste, {}, items});
    ASSERT_EQ(keys.pastes.size(), 1);
    EXPECT_EQ(keys.pastes[0].heldModifierFlags, kShift | kControl);
}

namespace {

// One event with the state it meets and the expected result. By default the panel is the key
// window, the quick-paste modifier is Command, and the event passes through with nothing sent.
struct KeyCase {
    const char* name;
    KeyEvent event;
    // Signed, like the stored setting, so that a negative mask can be tested as well.
    qint64 quickPaste = qint64(kCommand);
    bool panelKey = true;
    bool standaloneKey = false;
    bool inSearch = false;
    bool titleFocused = false;
    bool quickPreview = false;
    bool passes = true;
    const char* sent = ""; // the command sent, or the shell call
    // Compared only for a modifier change in one of our windows. In the other cases the mode must
    // stay as the test set it.
    QuickInsertMode mode = QuickInsertMode::turnOff;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

KeyEvent keyDown(quint16 keyCode, quint64 flags = 0)
{
    return {KeyEvent::Type::keyDown, keyCode, flags, {}};
}

// A modifier change carries no key, so the key code is left at 0.
KeyEvent flagsChanged(quint64 flags)
{
    return {KeyEvent::Type::flagsChanged, 0, flags, {}};
}

class KeyHandling : public PastingTest, public ::testing::WithParamInterface<KeyCase> {};

} // namespace

TEST_P(KeyHandling, Event)
{
    const KeyCase& c = GetParam();
    set(SettingsKey::quickPaste, c.quickPaste);
    startPasting();
    WindowViewModel& model = delegate->windowViewModel();
    // Only one key has an item behind it, so key code 18 inserts while 19 is a quick-paste key
    // with nothing to insert.
    model.availableKeyCodes = {TarnwickKeyCode::key1};
    model.setInSearchMode(c.inSearch);
    model.setTitleTextFieldFocused(c.titleFocused);
    model.isDisplayingQuickPreview = c.quickPreview;
    // No case expects this mode as a result, so a handler that forgets to set the mode is noticed.
    model.setQuickInsertMode(QuickInsertMode::actionAndInsert);
    shell.panelKey = c.panelKey;
    shell.standaloneKey = c.standaloneKey;
    QStringList sent;
    QObject::connect(&model, &WindowViewModel::quitSearchMode, [&] { sent.append(QStringLiteral("quitSearchMode")); });
    QObject::connect(&model, &WindowViewModel::loseTitleFieldFocus, [&] { sent.append(QStringLiteral("loseTitleFieldFocus")); });
    QObject::connect(&model, &WindowViewModel::closeQuickPreivew, [&] { sent.append(QStringLiteral("closeQuickPreivew")); });
    QObject::connect(&model, &WindowViewModel::performQuickInsert, [&] { sent.append(QStringLiteral("performQuickInsert")); });
    // Nothing may have reached the shell before the event. A call made during start-up would end
    // up in the list and fail the comparison.
    sent += shell.calls;

    // True means that the event goes on to the widgets, false that it has been used up here.
    EXPECT_EQ(delegate->handleKeyEvent(c.event), c.passes);
    sent += shell.calls;
    EXPECT_EQ(sent.join(QLatin1Char(' ')), QString::fromLatin1(c.sent));
    // Modifier changes count only while the panel or the standalone window is the key window.
    const bool flags = c.event.type == KeyEvent::Type::flagsChanged && (c.panelKey || c.standaloneKey);
    EXPECT_EQ(model.quickInsertMode(), flags ? c.mode : QuickInsertMode::actionAndInsert);
}

// Escape undoes one thing at a time: search, then title editing, then the preview, then the
// window; the first two cases leave the later states on to prove this order. When the quick-paste
// modifier is held, the event goes to quick paste first, and Escape, having no item there, passes
// on unused. A mask of 0 counts as held even without modifiers, so plain Escape takes that path
// too. A mask of -1 never matches, nor does 0x100, because the low bits of the event flags are
// dropped.
INSTANTIATE_TEST_SUITE_P(Cases, KeyHandling,
    ::testing::Values(
        KeyCase{.name = "NotOurKeyWindow", .event = keyDown(53), .panelKey = false},
        KeyCase{.name = "EscapeLeavesSearch", .event = keyDown(53), .inSearch = true, .titleFocused = true,
                .quickPreview = true, .passes = false, .sent = "quitSearchMode"},
        KeyCase{.name = "EscapeEndsTitleEditing", .event = keyDown(53), .titleFocused = true, .quickPreview = true,
                .passes = false, .sent = "loseTitleFieldFocus"},
        KeyCase{.name = "EscapeClosesQuickPreview", .event = keyDown(53), .quickPreview = true, .passes = false,
                .sent = "closeQuickPreivew"},
        KeyCase{.name = "EscapeHidesPanel", .event = keyDown(53), .passes = false, .sent = "hidePanel animated"},
        KeyCase{.name = "EscapeInStandaloneWindow", .event = keyDown(53), .panelKey = false, .standaloneKey = true,
                .passes = false, .sent = "hidePanel animated"},
        KeyCase{.name = "ShiftEscapeStillEscapes", .event = keyDown(53, kShift), .passes = false, .sent = "hidePanel animated"},
        KeyCase{.name = "OtherKeyPasses", .event = keyDown(18)},
        KeyCase{.name = "QuickPasteKey", .event = keyDown(18, kCommand | 0x108), .passes = false, .sent = "performQuickInsert"},
        KeyCase{.name = "QuickPasteKeyWithoutItem", .event = keyDown(19, kCommand)},
        KeyCase{.name = "CommandEscapeGoesToQuickPaste", .event = keyDown(53, kCommand)},
        KeyCase{.name = "OtherModifierIsNotQuickPaste", .event = keyDown(18, kOption)},
        KeyCase{.name = "OptionMask", .event = keyDown(18, kOption | kShift), .quickPaste = qint64(kOption), .passes = false,
                .sent = "performQuickInsert"},
        KeyCase{.name = "ZeroMaskEscapeGoesToThePanel", .event = keyDown(53), .quickPaste = 0},
        KeyCase{.name = "ZeroMaskQuickPastes", .event = keyDown(18), .quickPaste = 0, .passes = false,
                .sent = "performQuickInsert"},
        KeyCase{.name = "NegativeMaskNeverHeld", .event = keyDown(18, ~quint64(0)), .quickPaste = -1},
        KeyCase{.name = "LowBitsDoNotCount", .event = keyDown(18, 0xFFFF), .quickPaste = 0x100},
        KeyCase{.name = "ModifierPressed", .event = flagsChanged(kCommand), .mode = QuickInsertMode::insertOnly},
        KeyCase{.name = "ModifierReleased", .event = flagsChanged(0), .mode = QuickInsertMode::turnOff},
        KeyCase{.name = "OtherModifierPressed", .event = flagsChanged(kShift), .mode = QuickInsertMode::turnOff},
        KeyCase{.name = "FlagsOutsideOurWindows", .event = flagsChanged(kCommand), .panelKey = false}),
    [](const auto& info) { return std::string(info.param.name); });

// The key monitor is switched along with clipboard monitoring. The second half checks, with a real
// text field, that the monitor sees keys before the widget does.
TEST_F(ShortcutsTest, KeyMonitorRunsWhileMonitoringAndSitsBeforeTheWidgets)
{
    startPasting();
    WindowViewModel& model = delegate->windowViewModel();
    EXPECT_TRUE(delegate->isKeyEventMonitorRunning());
    EXPECT_EQ(shell.statusItemAlpha, 1.0);
    model.setMonitorPasteboard(false);
    EXPECT_FALSE(delegate->isKeyEventMonitorRunning());
    EXPECT_EQ(shell.statusItemAlpha, 0.3);
    model.setMonitorPasteboard(true);
    ASSERT_TRUE(delegate->isKeyEventMonitorRunning());

    QLineEdit field;
    // The native window that the events are sent to exists only once the widget is shown.
    field.show();
    ASSERT_TRUE(field.windowHandle());
    field.setFocus();
    // Sends to the window and not to the field, because that is the way real input arrives. An
    // event given straight to the widget would bypass what is being tested.
    const auto press = [&](int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(field.windowHandle(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(field.windowHandle(), &up);
    };
    press(Qt::Key_A, QStringLiteral("a"));
    // An ordinary key must still reach the field after the monitor has looked at it.
    EXPECT_EQ(field.text(), QStringLiteral("a"));
    shell.calls.clear();
    press(Qt::Key_Escape, QString());
    EXPECT_EQ(shell.calls, QStringList{QStringLiteral("hidePanel animated")});

    // The window system reports the modifiers as they were before the key.
    QKeyEvent controlDown(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    QCoreApplication::sendEvent(field.windowHandle(), &controlDown);
    EXPECT_EQ(model.quickInsertMode(), QuickInsertMode::insertOnly);
    QKeyEvent controlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    QCoreApplication::sendEvent(field.windowHandle(), &controlUp);
    EXPECT_EQ(model.quickInsertMode(), QuickInsertMode::turnOff);

    // With monitoring off, Escape must no longer reach the shell. The list is cleared first
    // because it still holds the call from the earlier Escape.
    model.setMonitorPasteboard(false);
    shell.calls.clear();
    press(Qt::Key_Escape, QString());
    EXPECT_TRUE(shell.calls.isEmpty());
}
