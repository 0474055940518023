// The delegate's pasting and global shortcuts against a real X server: hot
// keys grabbed through registerGlobalShortcuts, and a paste that goes back to
// the window that was in front and lands in its text field.
#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "app/AppShell.h"
#include "app/Shortcut.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "app/data/PasteStats.h"
#include "app/data/PersistenceController.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LinuxPasteboard.h"
#include "platform/linux/X11Accessibility.h"
#include "platform/linux/X11HotKeys.h"
#include "platform/linux/X11KeySynth.h"
#include "platform/linux/X11Workspace.h"
#include "platform/memory/FakeScheduler.h"
#include "platform/memory/MemorySoundPlayer.h"
#include "tests/x11/X11Session.h"

#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// After gtest: X.h defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// Stands in for the user interface. Some calls are appended to `calls` in the order they arrive,
// the rest do nothing, and the window queries answer false, so the delegate sees no panel or
// window of ours as open. Arguments go into the text where a test needs them: the position is
// written as its integer, so the enumerator with value 0 gives "showPanel 0".
class RecordingShell final : public AppShell {
public:
    bool isFloatPanelVisible() const override { return false; }
    bool isFloatPanelKeyWindow() const override { return false; }
    void showPanel(AppearPosition position) override { calls.append(QStringLiteral("showPanel %1").arg(int(position))); }
    void hidePanel(bool) override { calls.append(QStringLiteral("hidePanel")); }
    void hidePanelImmediately() override { calls.append(QStringLiteral("hidePanelImmediately")); }
    bool isStandaloneWindowKeyWindow() const override { return false; }
    void orderStandaloneWindowFront(bool) override {}
    void highlightStatusItemButton() override {}
    void setStatusItemButtonAlpha(double) override {}
    void setMenuKeyEquivalent(ShortcutKey, const std::optional<QKeyCombination>&) override {}
    void showHUD(const QString& title) override { calls.append(QStringLiteral("hud ") + title); }
    void showAccessibilityPermissionAlert() override { calls.append(QStringLiteral("accessibilityAlert")); }
    void showRemoveAllItemsAlert() override { calls.append(QStringLiteral("removeAllItemsAlert")); }

    QStringList calls;
};

// The line-edit probe: reports its window, focus changes and text on stdout.
class Probe {
public:
    explicit Probe(const QString& name)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_output += m_process.readAllStandardOutput();
        });
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(TARNWICK_X11KEYS_PROBE), {name});
    }
    ~Probe()
    {
        // The process is ended and waited for while both members still exist. m_output is
        // destroyed before m_process, and the read handler, which appends to it, can still run
        // during this wait.
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    QStringList lines() const { return QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // Looks through the whole output from its beginning on each turn, so a line printed before the
    // call counts too, and the first match wins. The match is on the start of the line: "active"
    // does not match "inactive". Empty when the time runs out.
    std::optional<QString> waitForLine(const QString& prefix, std::chrono::milliseconds timeout = 5s) const
    {
        std::optional<QString> found;
        waitUntil(
            [&] {
                for (const QString& line : lines())
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                return false;
            },
            timeout);
        return found;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Another program on the display, holding a key grab of its own.
class OtherClient {
public:
    // A connection of its own makes this a separate client for the server, which keeps key grabs
    // per client.
    OtherClient() : m_display(XOpenDisplay(nullptr)) {}
    ~OtherClient()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    void grab(KeySym keySym, unsigned modifiers)
    {
        // Grabs go by key code, so the key symbol is translated first. The modifiers have to match
        // exactly: this grab covers the key with just these modifiers held.
        XGrabKey(m_display, XKeysymToKeycode(m_display, keySym), modifiers, DefaultRootWindow(m_display), False,
                 GrabModeAsync, GrabModeAsync);
        // Xlib buffers requests. Without this round trip the grab could reach the server after the
        // delegate's own, which travels on another connection, and the delegate would then get the
        // key.
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

class DelegateX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11Session::instance().running())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(folder.isValid());
        settings = UserDefaults::openInFolder(folder.filePath(QStringLiteral("config")), QStringLiteral("x11paste"));
        ASSERT_TRUE(settings);
        settings->registerDefaults(AppSettings::registrationDictionary());
        store = std::make_unique<PersistenceController>(folder.filePath(QStringLiteral("store")));
        ASSERT_FALSE(store->loadPersistentStoresAndWait().isError());
        // The paste test dereferences the result of findPasteStats, so the record has to exist
        // before anything is pasted.
        PasteStats::getOrCreatePasteStats(store->viewContext());
    }
    void TearDown() override
    {
        // The delegate goes first, while the services it was given still exist; they stay until
        // the fixture itself is destroyed. After a skipped or failed SetUp it is still null, and
        // reset() does nothing.
        delegate.reset();
        X11Session::instance().stopWindowManager();
    }

    // Not part of SetUp, because the tests have to prepare things first: one stores shortcuts and
    // lets another client take a key, the other starts the window manager. Workspace and
    // pasteboard are created before the delegate, which is handed references to them.
    void start()
    {
        workspace = std::make_unique<X11Workspace>();
        board = std::make_unique<LinuxPasteboard>();
        delegate = std::make_unique<AppDelegate>(AppDelegate::Services{
            *board, *workspace, scheduler, *settings, *store, sounds, focus, &keys, &hotKeys, &accessibility, &shell});
        delegate->bindPasting();
        delegate->observeShortcutKeys();
    }

    // True says only that xdotool sent the keys. Whether a hot key fired shows later, in the calls
    // the shell records.
    bool press(const char* keys) { return runProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}).exitCode == 0; }

    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<PersistenceController> store;
    FakeScheduler scheduler;
    MemorySoundPlayer sounds;
    FakeFocusStatus focus;
    X11KeySynth keys;
    X11HotKeys hotKeys;
    X11Accessibility accessibility;
    RecordingShell shell;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<LinuxPasteboard> board;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(DelegateX11Test, HotKeysRegisteredByTheDelegateFireAndTakenOnesAreReported)
{
    // Ctrl+Alt+D (stored as Command+Option), and Ctrl+Alt+E, which another program holds.
    settings->setDictionary(Shortcut{2, 0x180000, QStringLiteral("d"), QStringLiteral("d")}.dictionary(),
                            ShortcutKey(ShortcutKey::emptyItems).rawValue());
    // 0x180000 is 0x100000 + 0x080000, one bit each for Command and Option. On X the pair becomes
    // Control and Alt, the same combination the other client grabs below.
    settings->setDictionary(Shortcut{14, 0x180000, QStringLiteral("e"), QStringLiteral("e")}.dictionary(),
                            ShortcutKey(ShortcutKey::emptyClipboard).rawValue());
    OtherClient other;
    // Has to happen before the delegate registers: the server refuses a second client the same key
    // and modifiers, so whoever asks first keeps them.
    other.grab(XK_e, ControlMask | Mod1Mask);
    start();

    // The returned list names the shortcuts that could not be grabbed. Comparing it with a list of
    // one also shows that no other shortcut was refused.
    EXPECT_EQ(delegate->registerGlobalShortcuts(), QStringList{ShortcutKey(ShortcutKey::emptyClipboard).rawValue()});
    ASSERT_TRUE(press("ctrl+alt+d"));
    EXPECT_TRUE(waitUntil([&] { return shell.calls.contains(QStringLiteral("removeAllItemsAlert")); }));
    // The default shortcut of the panel: Shift+Super+V.
    ASSERT_TRUE(press("shift+super+v"));
    EXPECT_TRUE(waitUntil([&] { return shell.calls.contains(QStringLiteral("showPanel 0")); }));
    ASSERT_TRUE(press("ctrl+alt+e"));
    // The condition never holds, so this is a plain pause of 200 ms with events still being
    // handled. It gives a wrongly delivered key press time to show up before its absence is
    // checked.
    waitUntil([] { return false; }, 200ms);
    EXPECT_FALSE(shell.calls.contains(QStringLiteral("hud Clipboard is Emptied")));
}

TEST_F(DelegateX11Test, PasteLandsInTheWindowThatWasInFront)
{
    ASSERT_TRUE(X11Session::instance().startWindowManager());
    start();
    ASSERT_TRUE(accessibility.isTrusted());

    Probe target(QStringLiteral("target"));
    const auto window = target.waitForLine(QStringLiteral("window "));
    ASSERT_TRUE(window);
    ASSERT_TRUE(target.waitForLine(QStringLiteral("active")));
    // The target reports its focus on its own, and the workspace learns of it separately, so both
    // are waited for. The probe's line has the form "window 1234"; section 1 after the space is
    // the number.
    ASSERT_TRUE(waitUntil([&] { return workspace->frontmostWindow() == window->section(QLatin1Char(' '), 1).toULongLong(); }));

    // Our own window takes the focus, as the panel does; the target stays in front for us.
    QLineEdit panel;
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(target.waitForLine(QStringLiteral("inactive")));
    EXPECT_EQ(workspace->frontmostWindow(), window->section(QLatin1Char(' '), 1).toULongLong());

    ManagedObjectContext& view = store->viewContext();
    PasteItem* item = PasteItem::create(view);
    const QString text = QStringLiteral("pasted by the delegate");
    item->setText(text);
    PasteItemData* data = PasteItemData::create(view);
    data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}});
    item->setItemData(data);
    ASSERT_TRUE(view.save().ok());

    // The signal is emitted in the place of the user's choice in the panel.
    Q_EMIT delegate->windowViewModel().pasteOrCopyPasteItems(
        {CopyPasteAction::Action::paste, CopyPasteAction::PreferTextType::plainText, {item}});
    // Checked without waiting, so the panel must be hidden before the emit returns. The exact list
    // also rules out an accessibility alert or a HUD message.
    EXPECT_EQ(shell.calls, QStringList{QStringLiteral("hidePanelImmediately")});
    // Our event loop answers the target's request for the clipboard.
    EXPECT_TRUE(target.waitForLine(QStringLiteral("text ") + text));
    // The delegate has taken note of the change count that its own write to the clipboard
    // produced.
    EXPECT_EQ(delegate->pasteboardCurrentChangeCount(), board->changeCount());
    // Our own window had the focus when the paste began, so an empty field shows that the keys
    // went to the target instead.
    EXPECT_EQ(panel.text(), QString());
    EXPECT_EQ(PasteStats::findPasteStats(view)->totalPasteCount(), 1);
}
