/*
 * Sends paste and copy actions to the delegate and checks what reaches the pasteboard, the posted
 * keystrokes, the shell and the statistics. A parameterised test covers how one item is routed
 * under different settings and front applications; the tests after it cover timed sequences of
 * several items, moving used items to the top, and the quick-paste keys. Delayed steps run only
 * when the test moves the scheduler, so the timing is exact. A recurring rule is that the
 * delegate's known change count must match the pasteboard after its own writes, or the poll would
 * take them for new clippings.
 */
#include "app/TarnwickKeyCode.h"
#include "tests/app/PastingFixture.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using Action = CopyPasteAction::Action;
using PT = CopyPasteAction::PreferTextType;

namespace {

// One routing case. The first members are the situation, the later ones the expected outcome. The
// defaults describe a plain paste into an ordinary editor, so a case spells out only what differs
// from that.
struct Route {
    const char* name;
    Action action = Action::paste;
    const char* frontmost = "org.example.Editor";
    bool pinned = false;
    bool pasteToActiveApp = true;
    bool standaloneWindow = false;
    bool trusted = true;
    bool dvorak = false;
    // What must follow.
    bool pasted = true; // one paste posted, else none
    bool pressReturn = false;
    // Compared as a whole, so an extra, missing or reordered shell call fails the case.
    QStringList shellCalls = {QStringLiteral("hidePanelImmediately")};
    int pasteCount = 1;
    int copyCount = 0;
    // False means that the pasteboard must keep its earlier content.
    bool written = true;
};

// GoogleTest finds this through the namespace of Route, so it has to stay in the same one. Without
// it a failure would print the raw bytes of the struct.
void PrintTo(const Route& r, std::ostream* os)
{
    *os << r.name;
}

class PasteRouting : public PastingTest, public ::testing::WithParamInterface<Route> {};

} // namespace

TEST_P(PasteRouting, OneItem)
{
    const Route& r = GetParam();
    set(SettingsKey::pasteToActiveApp, r.pasteToActiveApp);
    set(SettingsKey::useDvorakKeyboardLayout, r.dvorak);
    accessibility.trusted = r.trusted;
    // The window given here is the one that the keystroke must be aimed at later.
    workspace.activate(app(QString::fromUtf8(r.frontmost)), editorWindow);
    // This text is on the pasteboard before the delegate starts. It must not become a clipping,
    // which the last check confirms by finding only "one" in the history.
    board.setContents({textItem(QStringLiteral("before"))});
    const qint64 before = board.changeCount();
    startPasting();
    WindowViewModel& model = delegate->windowViewModel();
    model.setIsPinned(r.pinned);
    model.setIsStandaloneWindow(r.standaloneWindow);
    const QList<PasteItem*> items = savedItems({QStringLiteral("one")});

    send(r.action, items);
    scheduler.runPending();

    EXPECT_EQ(shell.calls, r.shellCalls);
    // An untrusted paste stops before the write, so the user's own content is still there along
    // with the alert.
    EXPECT_EQ(boardTexts(), QStringList{r.written ? QStringLiteral("one") : QStringLiteral("before")});
    if (r.written) {
        EXPECT_GT(board.changeCount(), before);
    }
    // Our own write is never captured as a new clipping.
    EXPECT_EQ(delegate->pasteboardCurrentChangeCount(), r.written ? board.changeCount() : before);
    // Asserted, because the checks below index the first paste.
    ASSERT_EQ(keys.pastes.size(), r.pasted ? 1 : 0);
    if (r.pasted) {
        // The Dvorak setting changes the key code that is posted, 47 in place of 9, as key codes
        // name positions on the keyboard and not letters.
        EXPECT_EQ(keys.pastes[0].keyCode(), r.dvorak ? 47 : 9);
        EXPECT_EQ(keys.pastes[0].pressReturn, r.pressReturn);
        EXPECT_EQ(keys.pastes[0].targetWindow, editorWindow);
    }
    EXPECT_EQ(stats().totalPasteCount(), r.pasteCount);
    EXPECT_EQ(stats().totalCopyCount(), r.copyCount);
    // A paste gives 1 + 1 + 0 = 2 and a copy 1 + 0 + 1 = 2. The refused paste stays at 1.
    EXPECT_EQ(items[0]->copyCount(), 1 + r.pasteCount + r.copyCount); // a new item counts its first copy
    tick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("one")});
}

// A paste with the active-app setting off or from a standalone window turns into a copy: it shows
// the HUD, posts no key and counts as a copy. Missing trust blocks only real pastes, so a copy
// still works without it. Pinning drops just the hide call. Word and Pages get no Return when
// there is a single item. The case names become part of the test names, so they must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, PasteRouting,
    ::testing::Values(
        Route{.name = "PasteIntoEditor"},
        Route{.name = "WordTakesOneItemWithoutReturn", .frontmost = "com.microsoft.Word"},
        Route{.name = "PagesWithOneItemIsAPlainPaste", .frontmost = "com.apple.iWork.Pages"},
        Route{.name = "Dvorak", .dvorak = true},
        Route{.name = "PinnedPanelStays", .pinned = true, .shellCalls = {}},
        Route{.name = "Untrusted", .trusted = false, .pasted = false, .shellCalls = {"accessibilityAlert"},
              .pasteCount = 0, .written = false},
        Route{.name = "CopyAction", .action = Action::copy, .pasted = false,
              .shellCalls = {"hidePanelImmediately", "hud 1 Items Copied"}, .pasteCount = 0, .copyCount = 1},
        Route{.name = "PinnedCopy", .action = Action::copy, .pinned = true, .pasted = false,
              .shellCalls = {"hud 1 Items Copied"}, .pasteCount = 0, .copyCount = 1},
        Route{.name = "PasteToActiveAppOff", .pasteToActiveApp = false, .pasted = false,
              .shellCalls = {"hidePanelImmediately", "hud 1 Items Copied"}, .pasteCount = 0, .copyCount = 1},
        Route{.name = "StandaloneWindowOnlyCopies", .standaloneWindow = true, .pasted = false,
              .shellCalls = {"hidePanelImmediately", "hud 1 Items Copied"}, .pasteCount = 0, .copyCount = 1},
        Route{.name = "UntrustedCopyStillCopies", .action = Action::copy, .trusted = false, .pasted = false,
              .shellCalls = {"hidePanelImmediately", "hud 1 Items Copied"}, .pasteCount = 0, .copyCount = 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Some applications receive several items one by one, each with its own pasteboard write,
// keystroke and Return. With three items the steps fall at 0, 0.2 and 0.4 seconds.
TEST_F(PastingTest, OneItemPerPasteApplicationGetsAStepEveryFifthOfASecond)
{
    workspace.activate(app(QStringLiteral("com.apple.iWork.Pages")), editorWindow);
    startPasting();
    const QList<PasteItem*> items = savedItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    send(Action::paste, items, PT::plainText);
    // Counted once for the whole action; the panel goes at once; even the first step runs later.
    EXPECT_EQ(stats().totalPasteCount(), 1);
    EXPECT_EQ(shell.calls, QStringList{QStringLiteral("hidePanelImmediately")});
    EXPECT_TRUE(keys.pastes.isEmpty());

    // An ASSERT inside a lambda leaves only the lambda, so the test goes on after a failed count.
    // It still protects the last() calls that follow it.
    const auto expectPasted = [&](qsizetype count, const QString& onBoard) {
        ASSERT_EQ(keys.pastes.size(), count);
        // Return follows the final item too, not just the ones in between.
        EXPECT_TRUE(keys.pastes.last().pressReturn);
        EXPECT_EQ(keys.pastes.last().targetWindow, editorWindow);
        EXPECT_EQ(boardTexts(), QStringList{onBoard});
        EXPECT_EQ(delegate->pasteboardCurrentChangeCount(), board.changeCount());
    };
    scheduler.runPending(); // 0 s
    expectPasted(1, QStringLiteral("a"));
    // Stopping one millisecond short and then adding it pins the delay to exactly 200 ms: a
    // shorter delay fails here, a longer one fails at the next check.
    scheduler.advance(std::chrono::milliseconds(199));
    expectPasted(1, QStringLiteral("a"));
    scheduler.advance(std::chrono::milliseconds(1)); // 0.2 s
    expectPasted(2, QStringLiteral("b"));
    scheduler.advance(std::chrono::milliseconds(199));
    expectPasted(2, QStringLiteral("b"));
    scheduler.advance(std::chrono::milliseconds(1)); // 0.4 s
    expectPasted(3, QStringLiteral("c"));
    // Far beyond the last step, to show that no fourth paste follows.
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(keys.pastes.size(), 3);

    EXPECT_EQ(stats().totalPasteCount(), 1);
    // Each item counts the action once on top of its first copy, 1 + 1 = 2, while the statistics
    // count the three items as a single paste.
    for (PasteItem* item : items)
        EXPECT_EQ(item->copyCount(), 2);
    tick();
    EXPECT_EQ(texts().size(), 3); // nothing of ours was captured
}

TEST_F(PastingTest, ScheduledPastesStopWhenAnotherApplicationComesToTheFront)
{
    workspace.activate(app(QStringLiteral("com.microsoft.Word")), editorWindow);
    startPasting();
    const QList<PasteItem*> items = savedItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    send(Action::paste, items, PT::plainText);
    scheduler.runPending();
    ASSERT_EQ(keys.pastes.size(), 1);

    // Comes after the first step and before the second, so the step due at 0.2 seconds finds a
    // different application in front.
    workspace.activate(app(QStringLiteral("org.example.Chat")), 99);
    scheduler.advance(std::chrono::milliseconds(200));
    // Back in front before the last step: the sequence stays stopped.
    workspace.activate(app(QStringLiteral("com.microsoft.Word")), editorWindow);
    scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(keys.pastes.size(), 1);
    // The second step must check the front application before it writes, otherwise "b" would be on
    // the pasteboard without having been pasted.
    EXPECT_EQ(boardTexts(), QStringList{QStringLiteral("a")});
}

// Unlike a change of application, a missing item costs only its own step and the sequence carries
// on.
TEST_F(PastingTest, ScheduledPasteOfAnItemDeletedMeanwhileIsSkipped)
{
    workspace.activate(app(QStringLiteral("abnerworks.Typora")), editorWindow);
    startPasting();
    const QList<PasteItem*> items = savedItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    send(Action::paste, items, PT::plainText);
    scheduler.runPending();
    // The step for "b" is already scheduled at this point, so it has to notice when it runs that
    // its item no longer exists.
    store->viewContext().deleteObject(items[1]);
    ASSERT_TRUE(store->viewContext().save().ok());
    // Covers the steps at 0.2 and 0.4 seconds in one go. Only "c" is pasted, which makes two
    // pastes with the first one.
    scheduler.advance(std::chrono::milliseconds(400));
    ASSERT_EQ(keys.pastes.size(), 2);
    EXPECT_EQ(boardTexts(), QStringList{QStringLiteral("c")});
}

// With no items there must be no write, no keystroke, no hidden panel, no HUD and no count. An
// empty write would wipe out what the user had copied.
TEST_F(PastingTest, EmptyActionDoesNothing)
{
    startPasting();
    board.setContents({textItem(QStringLiteral("the user's copy"))});
    const qint64 before = board.changeCount();
    for (Action what : {Action::paste, Action::copy}) {
        send(what, {});
        scheduler.runPending();
    }
    EXPECT_EQ(board.changeCount(), before);
    EXPECT_EQ(boardTexts(), QStringList{QStringLiteral("the user's copy")});
    EXPECT_TRUE(keys.pastes.isEmpty());
    EXPECT_TRUE(shell.calls.isEmpty());
    EXPECT_EQ(stats().totalPasteCount() + stats().totalCopyCount(), 0);
}

TEST_F(PastingTest, MovingPastedItemsToTheTop)
{
    set(SettingsKey::moveItemsToTopAfterPasting, true);
    startPasting();
    WindowViewModel& model = delegate->windowViewModel();
    // Together with search being off, this is what the cases call the default state.
    model.setSelectedList(PasteList::getOrCreateDefaultAllList(store->viewContext()));
    const QList<PasteItem*> items = savedItems({QStringLiteral("old")});
    // Moves the clock away from the time the item was saved. It then stands still, so the new
    // timestamp can be compared for equality.
    scheduler.advance(std::chrono::minutes(5));
    const QDateTime now = scheduler.now();

    struct Case {
        const char* name;
        bool searching;
        Action action;
        int didUpdate;
    } cases[] = {
        {"paste in the default state", false, Action::paste, 1},
        {"copy in the default state", false, Action::copy, 1},
        {"paste while searching", true, Action::paste, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the epoch before each case, otherwise the timestamp set by the previous case
        // would satisfy the check.
        items[0]->setTimestamp(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        model.setInSearchMode(c.searching);
        didUpdateCount = 0;
        send(c.action, items);
        EXPECT_EQ(items[0]->timestamp(), now);
        // The move must already be saved when the action returns, not left pending in the context.
        EXPECT_FALSE(store->viewContext().hasChanges());
        // While searching, the timestamp still changes but no update is announced.
        EXPECT_EQ(didUpdateCount, c.didUpdate);
    }
    set(SettingsKey::moveItemsToTopAfterPasting, false);
    // With the setting off, the same paste must leave the old timestamp alone and announce
    // nothing.
    items[0]->setTimestamp(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    model.setInSearchMode(false);
    didUpdateCount = 0;
    send(Action::paste, items);
    EXPECT_EQ(items[0]->timestamp(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(didUpdateCount, 0);
}

TEST_F(PastingTest, QuickPasteKey)
{
    startPasting();
    WindowViewModel& model = delegate->windowViewModel();
    // Only the first two quick-insert keys have an item behind them. The keys beyond them must be
    // turned down even if they are quick-insert keys.
    model.availableKeyCodes = {TarnwickKeyCode::key1, TarnwickKeyCode::key2};
    QList<TarnwickKeyCode> inserted;
    QObject::connect(&model, &WindowViewModel::performQuickInsert, [&](TarnwickKeyCode key) { inserted.append(key); });

    struct Case {
        const char* name;
        quint16 keyCode;
        bool trusted;
        bool used;
        bool alert;
    } cases[] = {
        {"bound key", 19, true, true, false},
        {"key without a visible item", 20, true, false, false},
        {"no quick-insert key", 36, true, false, false},
        {"key code beyond the table", 300, true, false, false},
        {"untrusted", 18, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        accessibility.trusted = c.trusted;
        inserted.clear();
        shell.calls.clear();
        // The result says whether the key was used up. Without trust a bound key raises the alert,
        // inserts nothing and counts as not used.
        EXPECT_EQ(delegate->handleQuickPasteKey(KeyEvent{KeyEvent::Type::keyDown, c.keyCode, ModifierFlag::command, {}}), c.used);
        EXPECT_EQ(inserted.size(), c.used ? 1 : 0);
        EXPECT_EQ(shell.calls.contains(QStringLiteral("accessibilityAlert")), c.alert);
    }
}
