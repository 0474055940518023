#pragma once

#include "app/CopyPasteAction.h"
#include "app/KeyEvent.h"
#include "app/SettingsKey.h"
#include "app/Shortcut.h"
#include "app/WindowViewModel.h"
#include "app/data/ObjectID.h"
#include "app/data/PersistentHistoryToken.h"
#include "app/data/StoreResult.h"
#include "platform/Logger.h"
#include "platform/OperationQueue.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QUndoStack;

namespace tarnwick {

class Accessibility;
class AlertService;
class LaunchSubsystems;
class PasteList;
class SleepWakeMonitor;
class StatusItem;
class UbiquitousKeyValueStore;
class AppShell;
class FocusStatus;
class HotKeys;
class KeySynth;
class PasteStats;
class LinkMetadataFetching;
class ManagedObjectContext;
class Pasteboard;
class PersistenceController;
class SoundPlayer;
class UniversalPasteboard;
class UserDefaults;

// The program's delegate: owns the shared window model and the serial sync
// queue, and runs capture: it polls the general pasteboard, filters each
// change and stores what passes, with its source application, in the
// history. Lives on the GUI thread for the life of the process.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // What the delegate works with; main() passes the real backends, tests
    // the memory ones. Everything must outlive the delegate.
    struct Services {
        Pasteboard& generalPasteboard;
        Workspace& workspace;
        Scheduler& scheduler;
        UserDefaults& settings;
        PersistenceController& persistence;
        SoundPlayer& soundPlayer;
        FocusStatus& focusStatus;
        // Pasting and shortcuts. main() passes all four; without one, nothing
        // is posted, grabbed or shown, and pastes are refused as untrusted.
        KeySynth* keySynth = nullptr;
        HotKeys* hotKeys = nullptr;
        Accessibility* accessibility = nullptr;
        AppShell* shell = nullptr;
    };

    // Reads the six capture settings and takes the pasteboard's current
    // contents as handled. Starts nothing.
    explicit AppDelegate(const Services& services, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Start-up steps; each is called once, in this order.
    void bindWindowViewModel();
    void observeFrontmostApplication();
    void observeSettings();

    // Capture.
    void startCheckPasteboardTimer();
    void onAutoCheckPasteboard();
    void checkPasteboard();
    // The frontmost application; with checkExclusion, none when it has an
    // enabled exclusion rule.
    std::optional<RunningApplication> frontmostApplication(bool checkExclusion) const;
    void handleNewPasteboardContent(const RunningApplication& application, bool isRemote);
    void didStorePasteboardSnapshot(bool changed);
    void playCaptureSound();

    // A weak reference to the delegate that background work can use safely.
    class Handle;
    std::shared_ptr<Handle> handle() const { return m_handle; }

    // The background half of a capture (also the store step of a drop), on
    // the context's thread; the delegate may be gone by then. settings must
    // outlive the step; fileReadLimit bounds reads of the files the content
    // names (0: the reader's default).
    static void storePasteboardSnapshot(ManagedObjectContext& context, bool isRemote,
                                        const std::optional<RunningApplication>& application, const QByteArray& applicationIcon,
                                        const UniversalPasteboard& snapshot, const std::shared_ptr<Handle>& delegate,
                                        bool changed, const UserDefaults& settings, qint64 fileReadLimit);
    // Safe from any thread.
    void enqueueMetadataFetch(const QUrl& url, const ObjectID& objectID);
    // Sets or clears an item's title and saves; nothing when the item is gone.
    static void renameItem(ManagedObjectContext& context, const ObjectID& objectID, const std::optional<QString>& title);

    WindowViewModel& windowViewModel() { return m_windowViewModel; }
    OperationQueue& syncQueue() { return m_syncQueue; }
    qint64 pasteboardCurrentChangeCount() const { return m_pasteboardCurrentChangeCount; }
    // After a write of our own, so that the capture loop does not record it.
    void setPasteboardCurrentChangeCount(qint64 count) { m_pasteboardCurrentChangeCount = count; }
    bool isCheckPasteboardTimerRunning() const { return m_checkPasteboardTimer != 0; }
    // Running, but without ticks until the pasteboard announces a change.
    bool isCheckPasteboardTimerResting() const { return m_checkPasteboardTimerResting; }

    // ---- Pasting and shortcuts (AppDelegatePasting.cpp, AppDelegateShortcuts.cpp) ----
    // Start-up steps: hand every pasteOrCopyPasteItems action to the routing;
    // follow hot-key presses and changes of the stored shortcuts; run the
    // local key monitor while monitoring runs.
    void bindPasting();
    void observeShortcutKeys();
    void bindKeyEventMonitor();

    // Paste into the application in front, or only copy (the standalone
    // window is open, or pasting into the active application is off).
    void handlePasteOrCopy(const CopyPasteAction& action);
    void updatePasteStats(const QList<PasteItem*>& items, bool isPaste);
    void pasteToFrontmostApplication(const CopyPasteAction& action);
    // Writes the action, takes the write as handled and posts the paste (and
    // Return after it, for pasteAndPressReturn) into the frontmost window.
    void pasteOnce(const CopyPasteAction& action, const std::optional<RunningApplication>& frontmostApplication,
                   bool pressReturn = false);
    void pasteAndPressReturn(const CopyPasteAction& action, const std::optional<RunningApplication>& frontmostApplication);
    void touchPastedItems(const QList<PasteItem*>& items);
    void copyItemsToPasteboard(const CopyPasteAction& action);
    // A key-down with the quick-paste modifier held; true when it was used.
    bool handleQuickPasteKey(const KeyEvent& event);
    // Applications that take one item per paste, each followed by Return.
    static const QStringList& singleItemPasteApplications();
    static constexpr Scheduler::Duration singleItemPasteInterval{200};

    // The raw values of all eight shortcut keys, in case order.
    static QStringList shortcutsDefaultKeys();
    // Rewrites the menu key equivalents and replaces every global hot key.
    // Returns the raw values of the stored shortcuts that could not be
    // registered (unusable dictionary, or the key is taken).
    QStringList registerGlobalShortcuts();
    void updateMenuKeyEquivalents();
    void performShortcutAction(const QString& rawValue);
    void startKeyEventMonitor();
    void stopKeyEventMonitor();
    bool isKeyEventMonitorRunning() const { return m_keyEventMonitor != nullptr; }
    // True lets the event pass on to the focused widget; false swallows it.
    bool handleKeyEvent(const KeyEvent& event);

private:
    // Nothing without a stored value; an unusable one is logged and gives the error.
    Shortcut::Parsed storedShortcut(const QString& rawValue) const;
    KeySynth& keySynth() const;
    HotKeys& hotKeys() const;
    bool isTrusted() const;
    AppShell& shell() const;
    void keyEventMonitoringChanged();
    // One step of a one-item-per-paste sequence. `form` carries the action
    // and text form; the item travels as its id.
    void pasteScheduledItem(const ObjectID& item, const CopyPasteAction& form,
                            const std::optional<RunningApplication>& target, const std::shared_ptr<bool>& stopped);

    PasteStats* m_pasteStats = nullptr;
    // Modifiers of the hot key that last fired: the paste waits for their release.
    quint64 m_hotKeyModifierFlags = 0;
    QHash<QString, Shortcut> m_registeredShortcuts;
    QObject* m_keyEventMonitor = nullptr;
    // ---- end of pasting and shortcuts ----

public:
    // ---- Start-up and lifecycle, status item and menu, maintenance
    // (AppDelegate.cpp, AppDelegateMenu.cpp, AppDelegateMaintenance.cpp) ----
    // What start-up, the menus and the maintenance commands work with, given
    // once before finishLaunching(); everything must outlive the delegate.
    struct LifecycleServices {
        UserDefaults& standardDefaults;
        AlertService& alerts;
        LaunchSubsystems& subsystems;
        UbiquitousKeyValueStore& keyValueStore;
        // None: wakes go unnoticed.
        SleepWakeMonitor* sleepWakeMonitor = nullptr;
        // None: the program runs without a status item.
        std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
        QStringList arguments;
    };
    void setLifecycleServices(const LifecycleServices& services);

    // Before start-up: the standard defaults, then the settings' defaults.
    static void applicationWillFinishLaunching(UserDefaults& standardDefaults);
    // The start-up steps, in their order; the store's load ends in persistentStoresDidLoad().
    void finishLaunching();
    void persistentStoresDidLoad(const StoreError& error);
    void systemDidWake();
    // The subscriptions to the window model, from the window requests to the
    // monitoring switch and the undo reset.
    void subscribeToWindowViewModel();
    void applyKeyValueStoreChange();
    // The user starts the program again: settings when no window shows.
    void applicationShouldHandleReopen(bool hasVisibleWindows);
    void reopen();

    // The names of the start-up steps run so far, in order.
    const QStringList& launchSteps() const { return m_launchSteps; }
    bool isAutoTest() const { return m_autoTest; }
    QUndoStack& undoManager() { return *m_undoManager; }
    // Old items leave the history: those not changed for removeHistoryItemsAfter
    // days (0: never); an item in a list only leaves "All". Saves.
    static void cleanUpHistory(ManagedObjectContext& context, qint64 removeHistoryItemsAfter, const QDateTime& now);

    // Status item and menus.
    void installStatusItem();
    void removeStatusItem();
    StatusItem* statusItem() const { return m_statusItem.get(); }
    void spinStatusItemIcon();
    void handleStatusItemClick();
    // Runs a menu action by its selector; false for one the delegate does not know.
    bool performMenuAction(const QString& action, int tag = 0);
    // The main menu's first-responder actions, with their key equivalents.
    QList<QAction*> mainMenuActions();

    // Maintenance.
    void showRemoveAllItemsAlert();
    void showResetDatabaseAlert();
    void revealDatabaseFolder();
    void chooseDatabaseFolder();
    void databaseFolderPanelDidEnd(bool accepted, const QUrl& folder);
    PasteList* getOrCreateAllList();
    // On the context's thread; `completion` runs on the main scheduler after the save.
    static void removeAllItemsFromAll(ManagedObjectContext& context, std::function<void()> completion = {});
    static void deleteAllItems(ManagedObjectContext& context, std::function<void()> completion = {});
    static void purgeLocalData(ManagedObjectContext& context, std::function<void()> completion = {});

private:
    void launchStep(const char* name, const std::function<void()>& step);
    void observeLifecycleSettings();
    void observeKeyValueStore();
    void runHistoryCleanUp();
    void seedDefaultData();
    LifecycleServices& lifecycle() const;

    std::unique_ptr<LifecycleServices> m_lifecycle;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<QUndoStack> m_undoManager;
    QList<QAction*> m_mainMenuActions;
    QStringList m_launchSteps;
    PersistentHistoryToken m_lastToken;
    bool m_autoTest = false;
    bool m_saidNoTray = false;
    Logger m_syncLog{QStringLiteral("SyncDelegate")};
    // ---- end of start-up and lifecycle ----

private:
    void handleNewPasteboardContent(const std::optional<RunningApplication>& application, bool isRemote,
                                    qint64 checkedChangeCount);
    void takeChangeCountAsHandled(qint64 changeCount) { m_pasteboardCurrentChangeCount = changeCount; }
    void monitoringChanged();
    void stopCheckPasteboardTimer();
    // A board that announces its changes lets the poll rest while it is quiet.
    void restCheckPasteboardTimer();
    void wakeCheckPasteboardTimer();
    void readCaptureSetting(SettingsKey key);
    // Runs now on the delegate's thread, else queued to it (settings
    // observers are called on the writer's thread).
    void onGuiThread(std::function<void()> work);
    // The size limit of the capture in bytes; 0 without one.
    qint64 captureSizeLimit() const;

    Services m_services;
    Logger m_log{QStringLiteral("AppDelegate")};

    WindowViewModel m_windowViewModel;
    Scheduler::TimerId m_checkPasteboardTimer = 0; // nonzero while monitoring, also while resting
    bool m_checkPasteboardTimerResting = false;
    Scheduler::Duration m_checkPasteboardInterval{500};
    std::chrono::steady_clock::time_point m_lastPasteboardPoll{};
    int m_pasteboardChangeObserver = 0;
    qint64 m_pasteboardCurrentChangeCount = 0;
    bool m_ignoreRemoteClipboardData = false;
    bool m_ignoreConcealledClipboardData = false;
    bool m_ignoreAutoGeneratedClipboardData = false;
    bool m_ignoreBlankOrEmptyLinesClipboardData = false;
    bool m_savePlainTextForExcelContentOver100K = false;
    float m_ignoreClipboardDataLargerThan = 0;
    OperationQueue m_syncQueue;

    std::unique_ptr<LinkMetadataFetching> m_linkMetadataFetching;
    std::shared_ptr<Handle> m_handle;
};

} // namespace tarnwick
