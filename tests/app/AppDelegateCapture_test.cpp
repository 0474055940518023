/*
 * Drives capture from a change on the board to stored items, through the poll, the filters, the
 * source application, re-copies, the sound and link titles. A test usually calls start(), copies
 * something, lets the poll run with tick(), or with scheduler.advance() and settle(), and then
 * reads items() or texts(), which list the newest first. Time moves only when a test advances the
 * scheduler, so intervals can be checked to the millisecond. Settings are changed through set(),
 * in some tests between two copies to show that the running poll follows them.
 */
#include "tests/app/CaptureFixture.h"

#include "app/data/CommonPasteboardType.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/SpinUntil.h"

#include <QFile>

#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

const QString kString = QStringLiteral("public.utf8-plain-text");
const QString kHtml = QStringLiteral("public.html");

// The marker type carries no data; the filters go by its presence. The text comes first, so it
// remains the item's first type.
PasteboardItem withMarker(const QString& text, const QString& marker)
{
    return PasteboardItem{{kString, text.toUtf8()}, {marker, QByteArray()}};
}

// HTML before text, the order in which the spreadsheet test copies them, because the lists are
// compared in order.
QList<PasteItemDataStruct> textWithHtml(const QByteArray& html)
{
    return {{kHtml, html}, {kString, "cells"}};
}

} // namespace

TEST_F(CaptureTest, ContentOnTheBoardBeforeMonitoringStartsIsNeverRecorded)
{
    // On the board before monitoring begins, so it belongs to the user's past and must not appear.
    copyText(QStringLiteral("before launch"));
    start(false);
    tick();
    // The poll is started but the store is not ready. This copy must be passed over for good, not
    // kept until the store is ready.
    copyText(QStringLiteral("while the store loads"));
    tick();
    delegate->windowViewModel().setCoreDataIsReady(true);
    // The first poll after the store is ready still finds the old content on the board and must
    // take it as handled.
    tick();
    EXPECT_TRUE(items().isEmpty());

    // Proves that the empty list above came from skipping and not from a poll that never runs.
    copyText(QStringLiteral("first real copy"));
    tick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("first real copy")});
}

TEST_F(CaptureTest, PausingStopsThePollAndResumingSkipsWhatWasCopiedMeanwhile)
{
    start();
    delegate->windowViewModel().setMonitorPasteboard(false);
    EXPECT_FALSE(delegate->isCheckPasteboardTimerRunning());
    copyText(QStringLiteral("copied while paused"));
    // Taken after the copy: the paused poll has not handled it, and the count must stay where it
    // is.
    const qint64 handled = delegate->pasteboardCurrentChangeCount();
    // A switch of application while paused records nothing and moves nothing.
    workspace.activate(app(QStringLiteral("org.example.Other")));
    tick();
    EXPECT_EQ(delegate->pasteboardCurrentChangeCount(), handled);

    // Resuming takes the board as it stands for handled, so what was copied during the pause is
    // not stored later.
    delegate->windowViewModel().setMonitorPasteboard(true);
    tick();
    EXPECT_TRUE(items().isEmpty());
    copyText(QStringLiteral("after resume"));
    tick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("after resume")});
}

TEST_F(CaptureTest, PollIntervalFollowsTheSettingAndBadValuesFallBackToTheDefault)
{
    struct Case {
        QVariant interval;
        std::chrono::milliseconds notYet; // no capture after this long
        std::chrono::milliseconds by;     // captured by then
    };
    // One second and a tenth of a second are used as given. Zero, a negative number and a word all
    // fall back to 500 ms, so nothing is captured after 400 ms and the copy is there at 500 ms.
    const Case cases[] = {
        {QVariant(1.0), 900ms, 1000ms},
        {QVariant(0.1), 50ms, 100ms},
        {QVariant(0.0), 400ms, 500ms},
        {QVariant(-3.0), 400ms, 500ms},
        {QVariant(QStringLiteral("soon")), 400ms, 500ms},
    };
    start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval.toString().toStdString());
        set(SettingsKey::monitorPasteboardInterval, c.interval);
        // Numbered because a text from an earlier row would already be in texts() and fail the
        // check for "not yet".
        const QString text = QStringLiteral("copy %1").arg(++n);
        copyText(text);
        scheduler.advance(c.notYet);
        settle();
        EXPECT_FALSE(texts().contains(text));
        // Moves to exactly `by`: after 900 ms this adds the last 100 ms.
        scheduler.advance(c.by - c.notYet);
        settle();
        EXPECT_TRUE(texts().contains(text));
    }
}

TEST_F(CaptureTest, IntervalChangedWhilePausedTakesEffectOnlyOnResume)
{
    start();
    delegate->windowViewModel().setMonitorPasteboard(false);
    set(SettingsKey::monitorPasteboardInterval, 2.0);
    // The new interval must not start the paused timer.
    EXPECT_FALSE(delegate->isCheckPasteboardTimerRunning());
    delegate->windowViewModel().setMonitorPasteboard(true);
    // Copied after resuming, since anything copied before that would be skipped.
    copyText(QStringLiteral("slow"));
    scheduler.advance(1900ms);
    settle();
    EXPECT_TRUE(items().isEmpty());
    // 1900 ms and 100 ms make up the new interval of 2 s, counted from the resume.
    scheduler.advance(100ms);
    settle();
    EXPECT_EQ(items().size(), 1);
}

// A desktop clipboard tells of every change: the poll then rests while the
// board is quiet, wakes on the notice and still never checks more often
// than the interval.
TEST_F(CaptureTest, PollRestsOnAQuietBoardThatAnnouncesChanges)
{
    board.setAnnouncesChanges(true);
    set(SettingsKey::monitorPasteboardInterval, 0.1);
    start();
    scheduler.advance(100ms);
    settle();
    // Resting is a state of the running timer, not the same as stopped: both answers are true
    // here.
    EXPECT_TRUE(delegate->isCheckPasteboardTimerRunning());
    EXPECT_TRUE(delegate->isCheckPasteboardTimerResting());

    // Long after the last check, a copy is checked at once.
    scheduler.advance(5s);
    // No time passes between this copy and settle(), so only the notice can have caused the check.
    copyText(QStringLiteral("first"));
    settle();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("first")});

    // Within an interval of that check, the next one waits for the interval.
    scheduler.advance(30ms);
    copyText(QStringLiteral("second"));
    // 30 ms and 60 ms make 90 ms since the last check; the next 10 ms complete the interval of 100
    // ms.
    scheduler.advance(60ms);
    settle();
    EXPECT_FALSE(texts().contains(QStringLiteral("second")));
    scheduler.advance(10ms);
    settle();
    EXPECT_TRUE(texts().contains(QStringLiteral("second")));

    // A burst of a change every 20 ms for a second: one check per interval,
    // each taking what the board holds then; quiet again, the poll rests.
    int n = 0;
    // Fifty copies over 1000 ms. With a check about every 100 ms, most of them are replaced before
    // a check sees them.
    for (int ms = 0; ms < 1000; ms += 20) {
        copyText(QStringLiteral("burst %1").arg(++n));
        scheduler.advance(20ms);
        settle();
    }
    // Leaves out "first" and "second". About ten checks fit into the burst, and the limits of 9
    // and 11 allow one more or less at its edges.
    const qsizetype stored = items().size() - 2;
    EXPECT_GE(stored, 9);
    EXPECT_LE(stored, 11);
    // Two intervals: time to take the last copy and then to find the board quiet.
    scheduler.advance(200ms);
    settle();
    EXPECT_TRUE(delegate->isCheckPasteboardTimerResting());
    // The last copy of a burst must not be lost, even if it landed between two checks.
    EXPECT_EQ(texts().first(), QStringLiteral("burst %1").arg(n));
}

TEST_F(CaptureTest, RestingPollFollowsPauseIntervalChangesAndInterruptedReads)
{
    board.setAnnouncesChanges(true);
    start();
    tick();
    ASSERT_TRUE(delegate->isCheckPasteboardTimerResting());

    // Paused while resting: a notice wakes nothing.
    delegate->windowViewModel().setMonitorPasteboard(false);
    // The board still announces this change, but a paused poll must not react to the notice.
    copyText(QStringLiteral("while paused"));
    scheduler.advance(2s);
    settle();
    EXPECT_FALSE(delegate->isCheckPasteboardTimerRunning());
    EXPECT_TRUE(items().isEmpty());
    // Resuming skips the paused copy and, with nothing new on the board, the poll goes back to
    // rest.
    delegate->windowViewModel().setMonitorPasteboard(true);
    tick();
    EXPECT_TRUE(items().isEmpty());
    EXPECT_TRUE(delegate->isCheckPasteboardTimerResting());

    // A new interval while resting counts from then on.
    set(SettingsKey::monitorPasteboardInterval, 2.0);
    // The change of interval ends the rest; the poll has to run one full new interval before it
    // may rest again.
    EXPECT_FALSE(delegate->isCheckPasteboardTimerResting());
    scheduler.advance(2s);
    settle();
    EXPECT_TRUE(delegate->isCheckPasteboardTimerResting());
    scheduler.advance(3s);
    // The last check was 3 s ago, longer than the interval of 2 s, so this copy is checked without
    // waiting.
    copyText(QStringLiteral("slow"));
    settle();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("slow")});
    scheduler.advance(1s);
    // Only 1 s after that check, so this copy has to wait: 1 s and 900 ms are not enough, the last
    // 100 ms complete 2 s.
    copyText(QStringLiteral("slower"));
    scheduler.advance(900ms);
    settle();
    EXPECT_FALSE(texts().contains(QStringLiteral("slower")));
    scheduler.advance(100ms);
    settle();
    EXPECT_TRUE(texts().contains(QStringLiteral("slower")));

    // A copy that lands while the board is read leaves a change unhandled:
    // the poll keeps going until it is checked.
    scheduler.advance(5s);
    settle();
    bool once = true;
    board.setFetchObserver([&](const QString&) {
        // The exchange makes the observer act on the first fetch only. Otherwise each later read
        // would put new content on the board again and the poll could never come to rest.
        if (std::exchange(once, false))
            board.setContents({textItem(QStringLiteral("landed meanwhile"))});
    });
    copyText(QStringLiteral("being read"));
    settle();
    // The check that was just made ended with a newer change on the board, so resting now would
    // leave that change unread.
    EXPECT_FALSE(delegate->isCheckPasteboardTimerResting());
    scheduler.advance(2s);
    settle();
    EXPECT_EQ(texts().first(), QStringLiteral("landed meanwhile"));
    // One more quiet interval after the late copy was taken, and the poll may rest.
    scheduler.advance(2s);
    settle();
    EXPECT_TRUE(delegate->isCheckPasteboardTimerResting());
}

// Each row copies the same content with the filter on and then off, so the difference can only
// come from that setting.
TEST_F(CaptureTest, EachFilterRejectsOnlyWhileItsSettingIsOn)
{
    const QByteArray mb(1024 * 1024, 'x');
    struct Case {
        const char* name;
        QList<PasteboardItem> content;
        SettingsKey setting;
        QVariant on;
        QVariant off;
    };
    const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
    const QString transient = QStringLiteral("org.nspasteboard.TransientType");
    const QString generated = QStringLiteral("org.nspasteboard.AutoGeneratedType");
    const Case cases[] = {
        {"concealed", {withMarker(QStringLiteral("pw"), concealed)}, SettingsKey::ignoreConcealledClipboardData, true, false},
        {"auto generated", {withMarker(QStringLiteral("gen"), generated)}, SettingsKey::ignoreAutoGeneratedClipboardData, true, false},
        {"transient", {withMarker(QStringLiteral("tr"), transient)}, SettingsKey::ignoreAutoGeneratedClipboardData, true, false},
        {"blank text first", {textItem(QStringLiteral(" \n\t\u2029 \r\n"))}, SettingsKey::ignoreBlankOrEmptyLinesClipboardData, true, false},
        {"remote", {withMarker(QStringLiteral("far"), Application::RemoteClipboardType)}, SettingsKey::ignoreRemoteClipboardData, true, false},
        {"larger than 1 MB", {PasteboardItem{{kString, mb + mb.left(mb.size() / 10)}}}, SettingsKey::ignoreClipboardDataLargerThan, 1.0, 0.0},
        {"larger than 2 MB", {PasteboardItem{{kString, mb + mb + "!"}}}, SettingsKey::ignoreClipboardDataLargerThan, 2.0, 3.0},
    };
    start();
    for (const Case& c : cases) {
        for (const bool on : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (on ? " on" : " off"));
            // Starts each pass with an empty store, so the count below is 0 or 1 and a re-copy is
            // impossible.
            store->viewContext().deleteAll(EntityKind::PasteItem);
            ASSERT_TRUE(store->viewContext().save().ok());
            set(c.setting, on ? c.on : c.off);
            copy(c.content);
            tick();
            EXPECT_EQ(items().size(), on ? 0 : 1);
            // A rejected change counts as handled just like a stored one.
            EXPECT_EQ(delegate->pasteboardCurrentChangeCount(), board.changeCount());
            // A rejected change is not retried.
            tick();
            EXPECT_EQ(items().size(), on ? 0 : 1);
        }
    }
}

TEST_F(CaptureTest, FiltersThatMustLetContentThrough)
{
    // Exactly 1048576 bytes, the limit itself: only content above the limit is dropped.
    const QByteArray mb(1024 * 1024, 'x');
    struct Case {
        const char* name;
        QList<PasteboardItem> content;
    };
    // The blank text behind HTML passes because the blank test looks at the first type only. Text
    // with spaces around a letter is not blank.
    const Case cases[] = {
        // Only the transient and auto-generated markers share a setting.
        {"concealed marker with only its own setting off",
         {withMarker(QStringLiteral("pw"), QStringLiteral("org.nspasteboard.ConcealedType"))}},
        {"blank text behind html", {PasteboardItem{{kHtml, "<p> </p>"}, {kString, "   "}}}},
        {"exactly 1 MB under a 1 MB limit", {PasteboardItem{{kString, mb}}}},
        {"text that is not blank", {textItem(QStringLiteral("  a  "))}},
    };
    set(SettingsKey::ignoreConcealledClipboardData, false);
    set(SettingsKey::ignoreClipboardDataLargerThan, 1.0);
    start();
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy(c.content);
        tick();
        // Nothing is deleted between the rows, so each must add exactly one item.
        EXPECT_EQ(items().size(), ++expected);
    }
}

TEST_F(CaptureTest, SourceApplicationDecidesAndExclusionRulesDrop)
{
    // The flag tells whether the rule is active: the second application is listed, but its rule is
    // off and its copies are stored.
    exclude(QStringLiteral("org.keepassxc.KeePassXC"), true);
    exclude(QStringLiteral("org.example.Paused"), false);
    struct Case {
        std::optional<RunningApplication> front;
        bool remote;
        bool stored;
        QString source; // bundle identifier of the record counted
    };
    // Remote content is counted for the remote clipboard's own identifier and not for the editor
    // in front. The application in front still decides about exclusion, so the last row is dropped
    // although its content is remote.
    const Case cases[] = {
        {app(QStringLiteral("org.keepassxc.KeePassXC")), false, false, {}},
        {app(QStringLiteral("org.example.Paused")), false, true, QStringLiteral("org.example.Paused")},
        // Nothing in front: kept, without a source.
        {std::nullopt, false, true, {}},
        {editor, true, true, Application::RemoteClipboardType},
        // The exclusion test runs for remote content too.
        {app(QStringLiteral("org.keepassxc.KeePassXC")), true, false, {}},
    };
    set(SettingsKey::ignoreRemoteClipboardData, false);
    start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Sets the application without a signal, so the capture comes from the poll and not from a
        // switch of application.
        workspace.setFrontmostApplication(c.front);
        const QString text = QStringLiteral("copy %1").arg(++n);
        QList<PasteboardItem> content{textItem(text)};
        if (c.remote)
            content = {withMarker(text, Application::RemoteClipboardType)};
        copy(content);
        tick();
        const QList<PasteItem*> found = items();
        // A dropped copy leaves the item of an earlier row on top, so a non-empty list proves
        // nothing; the text has to match.
        const bool stored = !found.isEmpty() && found.first()->text() == text;
        EXPECT_EQ(stored, c.stored);
        if (stored && c.source.isEmpty()) {
            EXPECT_EQ(found.first()->app(), nullptr);
        } else if (stored) {
            ASSERT_NE(found.first()->app(), nullptr);
            EXPECT_EQ(found.first()->app()->bundleID(), c.source);
        }
    }
}

TEST_F(CaptureTest, ACopyJustBeforeAnApplicationSwitchBelongsToTheApplicationLeft)
{
    start();
    copyText(QStringLiteral("made in the editor"));
    // There is no tick() in this test: the switch itself makes the delegate check the board, while
    // the editor still counts as the source.
    workspace.activate(app(QStringLiteral("org.example.Browser")));
    settle();
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first()->appBundleID(), editor.bundleIdentifier);
}

// HTML is dropped only if it is larger than 100000 bytes, comes from the spreadsheet application
// named first, and the setting is on. The other rows each miss one of these conditions.
TEST_F(CaptureTest, SpreadsheetHtmlOver100000BytesKeepsOnlyPlainText)
{
    struct Case {
        RunningApplication source;
        qsizetype htmlSize;
        bool settingOn;
        bool onlyText;
    };
    const RunningApplication excel = app(QStringLiteral("com.microsoft.Excel"));
    const Case cases[] = {
        {excel, 100000, true, false},
        {excel, 100001, true, true},
        {excel, 100001, false, false},
        {app(QStringLiteral("org.libreoffice.Calc")), 100001, true, false},
    };
    start();
    // Another letter for each row. Equal HTML would be a re-copy of an earlier item, which might
    // hold what that row stored.
    char fill = 'a';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.htmlSize);
        set(SettingsKey::savePlainTextForExcelContentOver100K, c.settingOn);
        workspace.setFrontmostApplication(c.source);
        const QByteArray html(c.htmlSize, fill++);
        // HTML goes first, as the type that is dropped; the plain text behind it is what remains.
        copy({PasteboardItem{{kHtml, html}, {kString, "cells"}}});
        tick();
        ASSERT_FALSE(items().isEmpty());
        const QList<PasteItemDataStruct> stored = representations(items().first());
        if (c.onlyText)
            EXPECT_EQ(stored, (QList<PasteItemDataStruct>{{kString, "cells"}}));
        else
            EXPECT_EQ(stored, textWithHtml(html));
    }
}

TEST_F(CaptureTest, ReCopyMovesTheItemToTheTopAndCountsIt)
{
    start();
    copyText(QStringLiteral("again"));
    tick();
    copyText(QStringLiteral("other"));
    tick();
    ASSERT_EQ(texts(), (QStringList{QStringLiteral("other"), QStringLiteral("again")}));
    // The older item is the last in the list; this is "again".
    PasteItem* first = items().last();
    const ObjectID againID = first->objectID();
    // Stands for an item that the user removed from the list but that is still in the store. It is
    // saved so that the capture finds it in this state.
    first->setRemovedFromAll(true);
    ASSERT_TRUE(store->viewContext().save().ok());
    // Drops the announcements of the set-up, so the check below sees those of the re-copy alone.
    updatedAnnouncements.clear();

    workspace.setFrontmostApplication(app(QStringLiteral("org.example.Terminal")));
    copyText(QStringLiteral("again"));
    tick();
    ASSERT_EQ(texts(), (QStringList{QStringLiteral("again"), QStringLiteral("other")}));
    PasteItem* again = items().first();
    // The same record moved to the top, no new one: its count rises, its time is renewed and the
    // removed mark is cleared.
    EXPECT_EQ(again->objectID(), againID);
    EXPECT_EQ(again->copyCount(), 2);
    EXPECT_FALSE(again->removedFromAll());
    EXPECT_EQ(again->timestamp(), scheduler.now());
    // The two sources now differ: app() follows the latest copy, appBundleID() keeps the
    // application of the first.
    EXPECT_EQ(again->app()->bundleID(), QStringLiteral("org.example.Terminal"));
    EXPECT_EQ(again->appBundleID(), editor.bundleIdentifier);
    EXPECT_EQ(updatedAnnouncements, (QList<QList<ObjectID>>{{againID}}));
    // Still two items, because a re-copy does not raise the total.
    EXPECT_EQ(totalItemCount(), 2);
}

TEST_F(CaptureTest, SourceRecordIsMadeOnceAndCountsEveryCapture)
{
    workspace.setIcon(editor.bundlePath, QByteArray("PNG-one"));
    start();
    copyText(QStringLiteral("one"));
    tick();
    // The local variable hides the member function of the same name in its own initialiser, hence
    // `this->`.
    Application* record = this->record(editor.bundleIdentifier);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->name(), QStringLiteral("Editor"));
    EXPECT_EQ(record->path(), editor.bundlePath);
    EXPECT_EQ(record->icon(), QByteArray("PNG-one"));
    EXPECT_EQ(record->copyCount(), 1);

    // Same length: kept. Another length: replaced.
    struct Step {
        QByteArray icon;
        QByteArray expected;
    };
    // "PNG-two" has 7 bytes like "PNG-one" and is taken for the same icon; "PNG-three" has 9 and
    // replaces it.
    const Step steps[] = {{"PNG-two", "PNG-one"}, {"PNG-three", "PNG-three"}};
    qint64 copies = 1;
    for (const Step& step : steps) {
        workspace.setIcon(editor.bundlePath, step.icon);
        copyText(QString::fromLatin1(step.icon));
        tick();
        record = this->record(editor.bundleIdentifier);
        EXPECT_EQ(record->icon(), step.expected);
        // The copy is counted whether or not the icon was replaced.
        EXPECT_EQ(record->copyCount(), ++copies);
    }
    // Three copies from one application share one record.
    EXPECT_EQ(Application::getAllApplications(store->viewContext()).size(), 1);
}

// The sound is separate from the capture: in each row the copy is stored and one update is
// reported, also where nothing is played.
TEST_F(CaptureTest, SoundPlaysOnlyForAForwardChangeAndRespectsItsSettings)
{
    sounds.themeSounds = {QStringLiteral("Frog")};
    sounds.files = {QStringLiteral("/sounds/ding.oga")};
    struct Case {
        const char* name;
        QVariant soundName;
        bool focusMode;
        bool focused;
        bool backwards;
        std::optional<Sound> played;
    };
    // A name is played as a theme sound or as a file, depending on where it is found; an unknown
    // or empty name plays nothing. Focus silences the sound only when the setting is on and the
    // user is focused.
    const Case cases[] = {
        {"theme sound", QStringLiteral("Frog"), false, false, false, Sound{Sound::Kind::Themed, QStringLiteral("Frog")}},
        {"file", QStringLiteral("/sounds/ding.oga"), false, false, false, Sound{Sound::Kind::File, QStringLiteral("/sounds/ding.oga")}},
        {"unknown", QStringLiteral("Nope"), false, false, false, std::nullopt},
        {"empty name", QString(), false, false, false, std::nullopt},
        {"focus on, focused", QStringLiteral("Frog"), true, true, false, std::nullopt},
        {"focus on, not focused", QStringLiteral("Frog"), true, false, false, Sound{Sound::Kind::Themed, QStringLiteral("Frog")}},
        {"count went backwards", QStringLiteral("Frog"), false, false, true, std::nullopt},
    };
    set(SettingsKey::soundEffectVolume, 0.25);
    start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(SettingsKey::soundEffectName, c.soundName);
        set(SettingsKey::stopPlayingSoundInFocusMode, c.focusMode);
        focus.focused = c.focused;
        // Recorded plays pile up over the rows, and the checks below look at one row.
        sounds.played.clear();
        const int updatesBefore = didUpdateCount;
        copyText(QStringLiteral("copy %1").arg(++n));
        if (c.backwards)
            board.setChangeCount(delegate->pasteboardCurrentChangeCount() - 5);
        tick();
        EXPECT_TRUE(texts().contains(QStringLiteral("copy %1").arg(n)));
        EXPECT_EQ(didUpdateCount, updatesBefore + 1);
        if (c.played) {
            ASSERT_EQ(sounds.played.size(), 1);
            EXPECT_EQ(sounds.played.first().first, *c.played);
            // The volume setting reaches the player unchanged.
            EXPECT_FLOAT_EQ(sounds.played.first().second, 0.25f);
        } else {
            EXPECT_TRUE(sounds.played.isEmpty());
        }
    }
}

TEST_F(CaptureTest, AnOwnerThatStopsAnsweringCostsOneWaitAndCaptureGoesOn)
{
    start();
    board.setOwnerHangs(true);
    copyText(QStringLiteral("never read"));
    tick();
    // The second poll must not wait for the same owner again: the unread change was given up after
    // the first wait.
    tick();
    EXPECT_EQ(board.boundedWaits(), 1);
    EXPECT_TRUE(items().isEmpty());
    board.setOwnerHangs(false);
    // A new change is read normally, so one silent owner does not block later ones.
    copyText(QStringLiteral("next"));
    tick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("next")});
}

TEST_F(CaptureTest, ACopyLandingWhileTheBoardIsReadIsCheckedOnItsOwn)
{
    start();
    // A password manager copies while the previous content is being read:
    // what the filters never saw must not be stored in its place.
    bool once = true;
    board.setFetchObserver([&](const QString&) {
        if (!once)
            return;
        // Only the first fetch swaps the content; otherwise each read would change the board again
        // and no check could finish.
        once = false;
        board.setContents({withMarker(QStringLiteral("hunter2"), QStringLiteral("org.nspasteboard.ConcealedType"))});
    });
    copyText(QStringLiteral("harmless"));
    tick();
    // The first poll drops "harmless" because the board changed while it was being read; the
    // second meets the concealed content as a change of its own, and the filter rejects it.
    tick();
    EXPECT_TRUE(items().isEmpty());
    // The change that landed in between counts as handled too, so it is not read again.
    EXPECT_EQ(delegate->pasteboardCurrentChangeCount(), board.changeCount());

    copyText(QStringLiteral("later"));
    tick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("later")});
}

TEST_F(CaptureTest, FilterSettingsTakeEffectAtTheNextPoll)
{
    start();
    set(SettingsKey::ignoreBlankOrEmptyLinesClipboardData, false);
    copyText(QStringLiteral("   "));
    tick();
    EXPECT_EQ(items().size(), 1);
    set(SettingsKey::ignoreBlankOrEmptyLinesClipboardData, true);
    // Blank like the first copy but a different text, so it would show up as a second item if the
    // filter had not taken effect.
    copyText(QStringLiteral("\n\n"));
    tick();
    EXPECT_EQ(items().size(), 1);
}

TEST_F(CaptureTest, NewLinkItemsGetTheirPageTitlesAndReCopiesFetchNothing)
{
    LoopbackHttpServer server;
    server.route("/a", 200, {{"Content-Type", "text/html"}}, "<title>Page A</title>");
    server.route("/b", 200, {{"Content-Type", "text/html"}}, "<title>Page B</title>");
    start();
    const QString a = server.url("/a").toString();
    const QString b = server.url("/b").toString();
    // One copy with three items, two of them links; the plain text must not cause a request.
    copy({textItem(a), textItem(b), textItem(QStringLiteral("plain"))});
    tick();
    const auto titles = [&] {
        QStringList result;
        for (PasteItem* item : items())
            result.append(item->title());
        return result;
    };
    // Each pass runs what is due on the scheduler and then waits for the store, since titles
    // arrive later than the items themselves.
    const auto spin = [&] {
        scheduler.runPending();
        store->waitForBackgroundTasks();
        return titles().contains(QStringLiteral("Page A")) && titles().contains(QStringLiteral("Page B"));
    };
    ASSERT_TRUE(spinUntil(spin, 10s));
    EXPECT_EQ(server.requests().size(), 2);

    copy({textItem(a)});
    tick();
    // Waits for the queue to empty, so that an unwanted request would already have reached the
    // server when the count is compared.
    delegate->syncQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(CaptureTest, BlankRichTextIsSkippedOnlyAsTheFirstType)
{
    const QString rtf = QStringLiteral("public.rtf");
    // Paragraph marks, a tab and spaces, but no visible character.
    const QByteArray blankRtf = "{\\rtf1\\ansi \\par \\tab  \\par}";
    struct Case {
        const char* name;
        PasteboardItem item;
        bool stored;
    };
    // The first row is dropped although its plain text is not blank, because the first type
    // decides. In the last row the RTF cannot be read, which is not the same as blank, and the
    // item is kept.
    const Case cases[] = {
        {"blank rtf first", PasteboardItem{{rtf, blankRtf}, {kString, "x"}}, false},
        {"blank rtf behind html", PasteboardItem{{kHtml, "<p>x</p>"}, {rtf, blankRtf}}, true},
        {"rtf with text", PasteboardItem{{rtf, "{\\rtf1 words}"}, {kString, " "}}, true},
        {"unreadable rtf, blank text behind it", PasteboardItem{{rtf, "not rtf"}, {kString, "  "}}, true},
    };
    start();
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy({c.item});
        tick();
        stored += c.stored ? 1 : 0;
        EXPECT_EQ(items().size(), stored);
    }
}

// Asks only that the next ordinary copy is captured; what becomes of the bad content itself is
// left open.
TEST_F(CaptureTest, BadContentNeverStopsCapture)
{
    // No process writes to this pipe, so a plain open for reading would never return.
    const QString fifo = folder.filePath(QStringLiteral("copied.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto fileURL = [](const QString& path) {
        return PasteboardItem{{QStringLiteral("public.file-url"), QUrl::fromLocalFile(path).toEncoded()}};
    };
    // 100000 groups that are opened and never closed; a reader that calls itself for each group
    // would run out of stack.
    QByteArray deepRtf = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i)
        deepRtf += "{\\b ";
    struct Case {
        const char* name;
        QList<PasteboardItem> content;
    };
    // The PNG row gives its length, 24, because the literal contains zero bytes that would end it
    // early; its header claims a width and height of 2147483647. The HTML row nests 5000 tables
    // and ends in bytes that are not UTF-8.
    const Case cases[] = {
        {"rtf", {PasteboardItem{{QStringLiteral("public.rtf"), deepRtf}, {kString, "r"}}}},
        {"rtf control words only", {PasteboardItem{{QStringLiteral("public.rtf"), "{\\rtf1\\u-99999999999?\\'zz\\bin999999999"}}}},
        {"html", {PasteboardItem{{kHtml, QByteArray("<table><tr><td>").repeated(5000) + "\xff\xfe<"}}}},
        {"png", {PasteboardItem{{QStringLiteral("public.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x7f\xff\xff\xff\x7f\xff\xff\xff", 24)}}}},
        {"pdf", {PasteboardItem{{QStringLiteral("com.adobe.pdf"), "%PDF-1.4\n%%EOF garbage"}}}},
        {"svg", {PasteboardItem{{QStringLiteral("public.svg-image"), "<svg><svg><svg"}}}},
        {"a fifo", {fileURL(fifo)}},
        {"a device", {fileURL(QStringLiteral("/dev/zero"))}},
        {"a missing file", {fileURL(folder.filePath(QStringLiteral("gone.png")))}},
        {"a file url that is no url", {PasteboardItem{{QStringLiteral("public.file-url"), "::::"}}}},
    };
    start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy(c.content);
        tick();
        // Numbered, so the text on top of the list can only come from this row.
        const QString after = QStringLiteral("after %1").arg(++n);
        copyText(after);
        tick();
        ASSERT_FALSE(items().isEmpty());
        EXPECT_EQ(items().first()->text(), after);
    }
}

TEST_F(CaptureTest, A200MegabyteCopyIsDroppedByTheSizeLimitWithoutStoppingCapture)
{
    set(SettingsKey::ignoreClipboardDataLargerThan, 100.0);
    start();
    // Twice the limit of 100 set above.
    copy({PasteboardItem{{kString, QByteArray(200 * 1024 * 1024, 'x')}}});
    tick();
    EXPECT_TRUE(items().isEmpty());
    // The large copy must leave the poll running and ready for the next change.
    copyText(QStringLiteral("small"));
    tick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("small")});
}
