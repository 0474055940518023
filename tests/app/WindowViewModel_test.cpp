/*
 * Checks the hub that holds the window's state and sends commands to other parts as Qt signals.
 * The fixture opens fresh settings in a temporary folder, and the tests build their own view model
 * on top. Subscribing to a state value delivers the current one at once, while a plain signal
 * reaches only those connected when it is sent. Two tests act from a worker thread and then
 * process events, because delivery to the GUI thread is queued.
 */
#include "app/WindowViewModel.h"

#include "app/SettingsKey.h"
#include "platform/UserDefaults.h"
#include "app/data/PasteList.h"
#include "app/data/PersistenceController.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace tarnwick;
using VM = WindowViewModel;

namespace {

// A loaded store whose main context makes lists of a given kind.
struct ListStore {
    ListStore()
    {
        controller = std::make_unique<PersistenceController>(folder.path());
        const StoreError error = controller->loadPersistentStoresAndWait();
        // The ASSERT macros return from the function and cannot be used in a constructor, so a
        // failed load is only noted here.
        EXPECT_FALSE(error.isError()) << error.message().toStdString();
    }
    PasteList* makeList(qint16 listType)
    {
        PasteList* list = PasteList::create(controller->viewContext());
        list->setListType(listType);
        return list;
    }
    // Declared before the controller so that it is destroyed after it; the store's files are still
    // in place while the controller shuts down.
    QTemporaryDir folder;
    std::unique_ptr<PersistenceController> controller;
};

class WindowViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        settings = UserDefaults::openInFolder(dir.path(), QStringLiteral("suite"), &error);
        ASSERT_TRUE(settings) << error.toStdString();
    }

    // Records every command the hub sends, in order.
    QStringList record(VM& vm)
    {
        // The handlers write into the fixture's list, which outlives the view model of a test
        // body, and the tests read the log from there. A target or direction other than the
        // expected one gets a different text, so it fails the comparison.
        auto* log = &events;
        QObject::connect(&vm, &VM::quitSearchMode, &vm, [log] { log->append("quitSearchMode"); });
        QObject::connect(&vm, &VM::resetState, &vm, [log] { log->append("resetState"); });
        QObject::connect(&vm, &VM::selectList, &vm, [log](VM::SelectionTarget t) {
            log->append(t == VM::SelectionTarget::first ? "selectList first" : "selectList other");
        });
        QObject::connect(&vm, &VM::selectItem, &vm, [log](VM::SelectionTarget t) {
            log->append(t == VM::SelectionTarget::empty ? "selectItem empty" : "selectItem other");
        });
        QObject::connect(&vm, &VM::scrollList, &vm, [log](VM::ScrollDirection d) {
            log->append(d == VM::ScrollDirection::top ? "scrollList top" : "scrollList bottom");
        });
        return {};
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> settings;
    QStringList events;
};

} // namespace

TEST_F(WindowViewModelTest, InitialValuesFollowSettings)
{
    {
        // This view model lives only in the inner block, with untouched settings. The one built
        // after the two writes shows that the values are read on construction.
        VM vm(*settings);
        EXPECT_FALSE(vm.coreDataIsReady());
        EXPECT_TRUE(vm.monitorPasteboard());
        EXPECT_FALSE(vm.hideStatusBar());
        EXPECT_FALSE(vm.enableNewPinFeature());
        EXPECT_EQ(vm.selectedList(), nullptr);
        EXPECT_EQ(vm.quickInsertMode(), QuickInsertMode::turnOff);
        EXPECT_TRUE(vm.queryText().isEmpty());
        EXPECT_TRUE(vm.availableKeyCodes.isEmpty());
    }
    settings->setBool(true, SettingsKey(SettingsKey::hideStatusBar).rawValue());
    settings->setBool(true, SettingsKey(SettingsKey::enableNewPinWindowFeature).rawValue());
    VM vm(*settings);
    EXPECT_TRUE(vm.hideStatusBar());
    EXPECT_TRUE(vm.enableNewPinFeature());
}

TEST_F(WindowViewModelTest, PublishedValuesReplayAndReEmitEqualAssignments)
{
    VM vm(*settings);
    QList<bool> seen;
    int willChange = 0;
    QObject::connect(&vm, &VM::objectWillChange, &vm, [&] { ++willChange; });
    // The first true is the replay on subscribing, the second the equal assignment, and false the
    // real change. The replay is not a change, so objectWillChange counts two.
    vm.subscribe(&VM::monitorPasteboard, &VM::monitorPasteboardChanged, &vm, [&](bool v) { seen.append(v); });
    vm.setMonitorPasteboard(true); // equal: still published
    vm.setMonitorPasteboard(false);
    EXPECT_EQ(seen, (QList<bool>{true, true, false}));
    EXPECT_EQ(willChange, 2);

    QStringList texts;
    vm.setQueryText(QStringLiteral("a"));
    // Subscribed after the first assignment, so the first "a" seen is the replay and the second
    // comes from the equal assignment.
    vm.subscribe(&VM::queryText, &VM::queryTextChanged, &vm, [&](const QString& t) { texts.append(t); });
    vm.setQueryText(QStringLiteral("a"));
    EXPECT_EQ(texts, (QStringList{"a", "a"}));
}

TEST_F(WindowViewModelTest, SubjectsDoNotReplayButAccessoryModeHoldsOneValue)
{
    VM vm(*settings);
    // Sent before anyone is connected, so it must be lost. Were it replayed, the handler below
    // would see the sync tab and fail.
    Q_EMIT vm.showWindow(VM::WindowType::preferences(VM::PreferenceTab::sync));
    int windows = 0;
    QObject::connect(&vm, &VM::showWindow, &vm, [&](const VM::WindowType& t) {
        EXPECT_EQ(t.kind, VM::WindowType::Kind::preferences);
        EXPECT_EQ(t.tab, VM::PreferenceTab::general);
        ++windows;
    });
    EXPECT_EQ(windows, 0);
    Q_EMIT vm.showWindow(VM::WindowType::preferences(VM::PreferenceTab::general));
    EXPECT_EQ(windows, 1);

    int accessory = 0;
    // Unlike showWindow, this calls the handler immediately on subscribing, although nothing has
    // been sent yet; the count is 1 before the first signal.
    vm.subscribeAccessoryMode(&vm, [&] { ++accessory; });
    EXPECT_EQ(accessory, 1);
    Q_EMIT vm.accessoryModePublisher();
    EXPECT_EQ(accessory, 2);
}

TEST_F(WindowViewModelTest, ResetsSendTheirCommandsInOrder)
{
    ListStore store;
    PasteList* all = store.makeList(PasteList::AllListType);
    PasteList* normal = store.makeList(PasteList::NormalListType);

    struct Case {
        const char* name;
        PasteList* list;
        bool searching;
        bool forNewItem;
        QStringList expected;
    };
    // Leaving search always comes first. After that a plain reset depends on the list: the All
    // list gets resetState, while another list or none gets a jump to the first list. The reset
    // for a new item sends its three commands even when the All list is already selected.
    const Case cases[] = {
        {"All list while searching", all, true, false, {"quitSearchMode", "resetState"}},
        {"All list", all, false, false, {"resetState"}},
        {"normal list while searching", normal, true, false, {"quitSearchMode", "selectList first"}},
        {"no list", nullptr, false, false, {"selectList first"}},
        {"new item", all, false, true, {"scrollList top", "selectList first", "selectItem empty"}},
        {"new item while searching", normal, true, true,
         {"quitSearchMode", "scrollList top", "selectList first", "selectItem empty"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VM vm(*settings);
        record(vm);
        // The list belongs to the fixture and is shared by all cases. It is cleared before the
        // setters run, so a command sent by a setter would show up as an extra entry.
        events.clear();
        vm.setSelectedList(c.list);
        vm.setInSearchMode(c.searching);
        if (c.forNewItem)
            vm.resetForNewItem();
        else
            vm.resetToDefaultState();
        EXPECT_EQ(events, c.expected);
    }
}

TEST_F(WindowViewModelTest, DefaultStateNeedsTheAllListOutsideSearch)
{
    ListStore store;
    PasteList* all = store.makeList(PasteList::AllListType);
    PasteList* smart = store.makeList(PasteList::SmartListType);
    VM vm(*settings);
    // No list is selected yet, which does not count as the default state.
    EXPECT_FALSE(vm.isInDefaultState()); // before the store has loaded
    vm.setSelectedList(all);
    EXPECT_TRUE(vm.isInDefaultState());
    vm.setInSearchMode(true);
    EXPECT_FALSE(vm.isInDefaultState());
    vm.setInSearchMode(false);
    vm.setSelectedList(smart);
    EXPECT_FALSE(vm.isInDefaultState());
}

TEST_F(WindowViewModelTest, PinFeatureFollowsItsSettingOnly)
{
    VM vm(*settings);
    QList<bool> seen;
    QObject::connect(&vm, &VM::enableNewPinFeatureChanged, &vm, [&](bool v) { seen.append(v); });
    // Written while the view model is alive, this setting changes nothing in it; the status bar
    // value stays as it was on construction.
    settings->setBool(true, SettingsKey(SettingsKey::hideStatusBar).rawValue());
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_FALSE(vm.hideStatusBar());
    settings->setBool(true, SettingsKey(SettingsKey::enableNewPinWindowFeature).rawValue());
    // A write on the GUI thread arrives within the call, with no event processing in between.
    EXPECT_EQ(seen, QList<bool>{true});
    EXPECT_TRUE(vm.enableNewPinFeature());

    // A write from another thread lands on the GUI thread.
    QThread* writer = QThread::create([&] {
        settings->setBool(false, SettingsKey(SettingsKey::enableNewPinWindowFeature).rawValue());
    });
    writer->start();
    writer->wait();
    delete writer;
    // The write is finished once the wait returns, but the view model learns of it through a
    // queued call that runs only here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(vm.enableNewPinFeature());
}

TEST_F(WindowViewModelTest, IdsSentFromAWorkerThreadArriveOnTheGuiThread)
{
    VM vm(*settings);
    QObject receiver;
    // Lives on the test's own thread. Qt therefore queues a signal sent from the worker instead of
    // calling the handler there.
    QList<ObjectID> got;
    QThread* gotOn = nullptr;
    QObject::connect(&vm, &VM::pasteItemsWillInsertNewOrUpdateExists, &receiver, [&](const QList<ObjectID>& ids) {
        got = ids;
        gotOn = QThread::currentThread();
    });
    const QList<ObjectID> sent = {ObjectID(EntityKind::PasteItem, 7), ObjectID(EntityKind::PasteItem, 9)};
    QThread* worker = QThread::create([&] { Q_EMIT vm.pasteItemsWillInsertNewOrUpdateExists(sent); });
    worker->start();
    // Blocks this thread without running its event loop, so the ids cannot have arrived when the
    // list is checked next.
    worker->wait();
    delete worker;
    EXPECT_TRUE(got.isEmpty()); // queued, not run on the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(got, sent);
    // Equal ids alone would not show where the handler ran, so the thread it noted is compared as
    // well.
    EXPECT_EQ(gotOn, QCoreApplication::instance()->thread());
}
