// The application menu as a model and what its actions do.
#include "tests/app/LifecycleFixture.h"

#include <QAction>

namespace tarnwick::test {
namespace {

const QString kInterval = SettingsKey(SettingsKey::monitorPasteboardInterval).rawValue();

// Flattens a menu to one string per entry so that a whole menu compares in one step. A separator
// becomes "-", an entry without an action, such as a submenu header, gives its title, and the rest
// give their action name.
QStringList actions(const AppMenu& menu)
{
    QStringList result;
    for (const AppMenuItem& item : menu.items)
        result.append(item.separator ? QStringLiteral("-") : item.action.isEmpty() ? item.title : item.action);
    return result;
}

// The menu is built afresh for each case, so it must follow the current settings. Holding Option
// swaps the entry that opens the database for the one that changes its folder; the other entries
// stay where they are.
TEST_F(LifecycleTest, AppMenuShowsMonitoringStateIntervalAndOptionVariant)
{
    launchAndSettle();
    WindowViewModel& model = delegate->windowViewModel();
    const struct {
        bool monitoring;
        double interval;
        bool option;
        QString firstTitle;
        int checkedTag; // -1: none
    } cases[] = {
        {true, 0.1, false, "Stop Monitoring Clipboard", 0},
        {true, 0.5, false, "Stop Monitoring Clipboard", 1},
        {false, 1.0, true, "Resume Monitoring Clipboard", 2},
        {false, 0.25, false, "Resume Monitoring Clipboard", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        model.setMonitorPasteboard(c.monitoring);
        // An interval is checked only if it equals one of the offered values: 0.1, 0.5 and 1.0
        // give tags 0, 1 and 2, while 0.25 leaves all three unchecked.
        settings->setDouble(c.interval, kInterval);
        const AppMenu menu = model.makeAppMenu(c.option);
        EXPECT_EQ(actions(menu),
                  (QStringList{"onTogglePauseAndResumeTarnwick:", "Clipboard Monitoring Interval", "-",
                               c.option ? "onChangeDatabaseFolder:" : "onOpenDatabase:", "-", "onOpenSettingsWindow:",
                               "onToggleStartAtLogin:", "-", "onAbout:", "onSendFeedback:", "-", "terminate:"}));
        EXPECT_EQ(menu.items.first().title, c.firstTitle);
        const QList<AppMenuItem>& intervals = menu.items.at(1).submenu;
        // Three intervals and a closing separator. The assertion also keeps the at() calls below
        // within range.
        ASSERT_EQ(intervals.size(), 4);
        EXPECT_TRUE(intervals.last().separator);
        for (int tag = 0; tag < 3; ++tag) {
            EXPECT_EQ(intervals.at(tag).tag, tag);
            EXPECT_EQ(intervals.at(tag).checked, tag == c.checkedTag) << "tag " << tag;
        }
    }
}

TEST_F(LifecycleTest, IntervalEntriesStoreTheirIntervalAndRestartThePoll)
{
    launchAndSettle();
    const struct {
        int tag;
        // Tags 0 to 2 pick their own interval. Tags outside that range, here 3 and -1, fall back
        // to 0.5 instead of being refused.
        double interval;
    } cases[] = {{0, 0.1}, {1, 0.5}, {2, 1.0}, {3, 0.5}, {-1, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // 9.0 is none of the expected results, so a value left over from the previous case cannot
        // pass for a newly stored one.
        settings->setDouble(9.0, kInterval);
        ASSERT_TRUE(delegate->performMenuAction(QStringLiteral("onSetMonitorPasteboardInterval:"), c.tag));
        EXPECT_EQ(settings->doubleForKey(kInterval), c.interval);
        EXPECT_TRUE(delegate->isCheckPasteboardTimerRunning());
    }
}

// One action serves both directions. The first call turns capture off, which stops the poll timer,
// dims the icon to 0.3 and changes the menu title; the second brings the timer and full opacity
// back.
TEST_F(LifecycleTest, PauseAndResumeSwitchCaptureAndDimTheIcon)
{
    launchAndSettle();
    const QString toggle = QStringLiteral("onTogglePauseAndResumeTarnwick:");
    ASSERT_TRUE(delegate->performMenuAction(toggle));
    EXPECT_FALSE(delegate->windowViewModel().monitorPasteboard());
    EXPECT_FALSE(delegate->isCheckPasteboardTimerRunning());
    EXPECT_EQ(shell.statusItemAlpha, 0.3);
    EXPECT_EQ(delegate->windowViewModel().makeAppMenu(false).items.first().title, QStringLiteral("Resume Monitoring Clipboard"));
    ASSERT_TRUE(delegate->performMenuAction(toggle));
    EXPECT_TRUE(delegate->isCheckPasteboardTimerRunning());
    EXPECT_EQ(shell.statusItemAlpha, 1.0);
}

TEST_F(LifecycleTest, WindowAndLoginActionsReachTheirSubsystems)
{
    launchAndSettle();
    using Kind = WindowViewModel::WindowType::Kind;
    using Tab = WindowViewModel::PreferenceTab;
    // Builds the text that the subsystems record for an opened window, with both enum values as
    // integers.
    const auto window = [](Kind kind, Tab tab) { return QStringLiteral("window %1 %2").arg(int(kind)).arg(int(tab)); };

    subsystems.calls.clear();
    EXPECT_TRUE(delegate->performMenuAction(QStringLiteral("onOpenSettingsWindow:")));
    EXPECT_TRUE(delegate->performMenuAction(QStringLiteral("onAbout:")));
    // The toggle asks for the opposite of the current state, so with auto start on the recorded
    // request is 0.
    subsystems.autoStart = true;
    EXPECT_TRUE(delegate->performMenuAction(QStringLiteral("onToggleStartAtLogin:")));
    EXPECT_EQ(subsystems.calls, (QStringList{window(Kind::preferences, Tab::general), window(Kind::preferences, Tab::about),
                                             QStringLiteral("setAutoStart 0")}));
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(delegate->windowViewModel().makeAppMenu(false).find(QStringLiteral("onToggleStartAtLogin:"))->checked);

    // A failing subsystem does not make the action unknown: the call still returns true, and the
    // reason reaches the user as the alert's informative text. Only a name without a handler
    // returns false.
    subsystems.autoStartFails = true;
    EXPECT_TRUE(delegate->performMenuAction(QStringLiteral("onToggleStartAtLogin:")));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().informativeText, QStringLiteral("denied"));
    EXPECT_FALSE(delegate->performMenuAction(QStringLiteral("noSuchAction:")));
}

TEST_F(LifecycleTest, MainMenuActionsRunTheirSelectors)
{
    launchAndSettle();
    QStringList names;
    // The object name of each action carries the same selector text that performMenuAction()
    // takes, so the menu entries can be looked up by it.
    for (QAction* action : delegate->mainMenuActions())
        names.append(action->objectName());
    EXPECT_TRUE(names.contains(QStringLiteral("terminate:")));
    for (QAction* action : delegate->mainMenuActions()) {
        // Monitoring is on after launch, so one trigger turns it off. If two actions had this
        // name, the second trigger would switch it on again and the check below would fail.
        if (action->objectName() == QLatin1String("onTogglePauseAndResumeTarnwick:"))
            action->trigger();
    }
    EXPECT_FALSE(delegate->windowViewModel().monitorPasteboard());
}

} // namespace
} // namespace tarnwick::test
