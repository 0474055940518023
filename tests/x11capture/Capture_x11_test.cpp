// Capture end to end: another application copies on a private X server and
// the history store on disk shows what was recorded.
#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "app/RtfReader.h"
#include "app/data/Application.h"
#include "app/data/ExcludeRule.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "app/data/PersistenceController.h"
#include "platform/GuiScheduler.h"
#include "platform/Logger.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LinuxPasteboard.h"
#include "platform/linux/X11Workspace.h"
#include "platform/memory/MemorySoundPlayer.h"
#include "tests/x11/X11Session.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// The desktop entry's file name without ".desktop"; the same string must come back as the front
// application's bundleIdentifier and as the stored bundleID.
const QString kAlpha = QStringLiteral("org.example.Alpha");
const QString kVault = QStringLiteral("org.example.Vault");

// Ties a window class to an application id and a display name, so that a test window with that
// class can be traced to the entry. XDG_DATA_HOME has to be set beforehand: with an empty value
// the folder would be /applications. A failed ASSERT returns from this helper alone, not from
// SetUp.
void writeDesktopEntry(const QString& id, const QString& name, const QString& windowClass)
{
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile entry(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\nStartupWMClass=%2\n")
                    .arg(name, windowClass)
                    .toUtf8());
}

// Each test gets its own fixture with a fresh folder, settings and store, while the X session is a
// shared instance. A test activates a client window, lets a client take the clipboard, waits until
// the board counts the change, and then reads what the delegate has put into the store.
class CaptureX11Test : public ::testing::Test {
protected:
    // The desktop entries are written before the workspace is built, and the main scheduler is set
    // before the objects that may need it. A skip or a failed ASSERT leaves the later members
    // null, and TearDown still runs.
    void SetUp() override
    {
        if (!X11Session::instance().running())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(X11Session::instance().startWindowManager());
        ASSERT_TRUE(folder.isValid());
        writeDesktopEntry(kAlpha, QStringLiteral("Alpha Editor"), QStringLiteral("AlphaClass"));
        writeDesktopEntry(kVault, QStringLiteral("Vault"), QStringLiteral("VaultClass"));
        Scheduler::setMain(&scheduler);
        Logger::clearRecentEntries();

        settings = UserDefaults::openInFolder(folder.filePath(QStringLiteral("config")), QStringLiteral("capture"));
        ASSERT_TRUE(settings);
        settings->registerDefaults(AppSettings::registrationDictionary());
        // Set before the delegate exists, so the interval is in place by the time
        // observeSettings() runs.
        settings->setDouble(0.05, SettingsKey(SettingsKey::monitorPasteboardInterval).rawValue());
        store = std::make_unique<PersistenceController>(folder.filePath(QStringLiteral("store")));
        ASSERT_FALSE(store->loadPersistentStoresAndWait().isError());
        board = std::make_unique<LinuxPasteboard>(400ms);
        workspace = std::make_unique<X11Workspace>();

        // The delegate works on objects the fixture owns, so it is built last and released first.
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Services{*board, *workspace, scheduler, *settings, *store, sounds, focus});
        delegate->observeFrontmostApplication();
        delegate->observeSettings();
        delegate->bindWindowViewModel();
        // Signals readiness only after the store has loaded and the observers and the view model
        // are connected.
        delegate->windowViewModel().setCoreDataIsReady(true);
    }

    // Runs even if SetUp skipped or stopped early, hence the check. The delegate is created after
    // the store, so a delegate implies a store to wait for.
    void TearDown() override
    {
        if (delegate)
            store->waitForBackgroundTasks();
        // Goes while the board, the workspace and the store still exist.
        delegate.reset();
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished(1000);
        }
        X11Session::instance().stopWindowManager();
        // The global would otherwise keep pointing at this fixture's scheduler, which is destroyed
        // with it.
        Scheduler::setMain(nullptr);
    }

    // A window of another application, made the active one.
    void activateWindowOf(const char* instance, const char* windowClass)
    {
        // The process is kept until TearDown, because its window disappears when it exits.
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        process->start(X11Session::clientPath(),
                       {QStringLiteral("window"), QString::fromLatin1(instance), QString::fromLatin1(windowClass)});
        ASSERT_TRUE(process->waitForStarted(2000));
        // The client prints its window id as one line; waiting for the whole line avoids passing
        // half a number to xdotool.
        ASSERT_TRUE(waitUntil([&] { return process->canReadLine(); }));
        const QString window = QString::fromLatin1(process->readLine().trimmed());
        ASSERT_EQ(runProgram(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}).exitCode, 0);
        const QString expected = QString::fromLatin1(windowClass) == QLatin1String("AlphaClass") ? kAlpha : kVault;
        // xdotool returning does not mean that our workspace has noticed the switch. A copy made
        // before it has could be credited to the previous application.
        ASSERT_TRUE(waitUntil([&] {
            const auto front = workspace->frontmostApplication();
            return front && front->bundleIdentifier == expected;
        }));
    }

    // Returns once the board has counted the change, which is earlier than its being recorded;
    // follow it with waitForItems() or settle(). The count is read before the copy so that a quick
    // change is not missed.
    void xclip(const QByteArray& data, const QString& target)
    {
        const qint64 before = board->changeCount();
        ASSERT_TRUE(copyWithXclip(data, target));
        ASSERT_TRUE(waitUntil([&] { return board->changeCount() > before; }));
    }

    // Offers several targets in one selection, each written as TARGET=value. The client must stay
    // alive, since an X selection is served by its owner on request.
    void offer(const QStringList& targets)
    {
        const qint64 before = board->changeCount();
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        process->start(X11Session::clientPath(), QStringList{QStringLiteral("offer")} + targets);
        ASSERT_TRUE(process->waitForStarted(2000));
        ASSERT_TRUE(waitUntil([&] { return board->changeCount() > before; }));
    }

    // Lets the capture see and store the latest change.
    void settle()
    {
        // Waits for the delegate to catch up with the board. The result is ignored, so a timeout
        // here shows only in the checks that follow.
        waitUntil([&] { return delegate->pasteboardCurrentChangeCount() == board->changeCount(); });
        // The condition is never true, so this uses up its whole 200 ms. A fixed pause is needed
        // because a copy that must not be recorded gives no event to wait for.
        waitUntil([] { return false; }, 200ms);
        store->waitForBackgroundTasks();
        waitUntil([] { return false; }, 50ms);
    }

    // Newest first, so first() is the latest copy. A failed fetch also gives an empty list, the
    // same as an empty store.
    QList<PasteItem*> items()
    {
        FetchRequest request = PasteItem::fetchRequest();
        request.sortDescriptors = {SortDescriptor{QStringLiteral("timestamp"), false}};
        auto found = store->viewContext().fetch<PasteItem>(request);
        return found.ok() ? found.value() : QList<PasteItem*>();
    }
    // The count must match exactly, so an unwanted extra item fails the wait too. A count that
    // already held beforehand says nothing about a change still under way.
    bool waitForItems(qsizetype count)
    {
        return waitUntil([&] {
            store->waitForBackgroundTasks();
            return items().size() == count;
        });
    }

    // Every byte the store keeps on disk.
    QByteArray storeFiles()
    {
        // Raw bytes of all readable files, hidden ones and subfolders included, so text left in a
        // side file is found as well. Files that cannot be opened are skipped.
        QByteArray all;
        QDirIterator it(store->folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    // Declared first and therefore destroyed last, after the settings and the store that keep
    // their files in it.
    QTemporaryDir folder;
    GuiScheduler scheduler;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<PersistenceController> store;
    std::unique_ptr<LinuxPasteboard> board;
    std::unique_ptr<X11Workspace> workspace;
    MemorySoundPlayer sounds;
    FakeFocusStatus focus;
    std::unique_ptr<AppDelegate> delegate;
    std::deque<std::unique_ptr<QProcess>> processes;
};

} // namespace

// Copying A, B and A again must leave two items, not three: A on top with a copy count of 2, and B
// below it.
TEST_F(CaptureX11Test, TextIsStoredOnceWithItsSourceAndARecopyMovesItToTheTop)
{
    activateWindowOf("alpha", "AlphaClass");
    xclip("copied in alpha", QStringLiteral("UTF8_STRING"));
    ASSERT_TRUE(waitForItems(1));
    settle();
    ASSERT_EQ(items().size(), 1);
    PasteItem* first = items().first();
    EXPECT_EQ(first->text(), QStringLiteral("copied in alpha"));
    ASSERT_NE(first->app(), nullptr);
    EXPECT_EQ(first->app()->bundleID(), kAlpha);
    EXPECT_EQ(first->app()->name(), QStringLiteral("Alpha Editor"));

    xclip("something else", QStringLiteral("UTF8_STRING"));
    ASSERT_TRUE(waitForItems(2));
    xclip("copied in alpha", QStringLiteral("UTF8_STRING"));
    // Two items exist before the recopy already, so the size alone would prove nothing; the text
    // of the first item shows that the move has happened.
    ASSERT_TRUE(waitUntil([&] {
        store->waitForBackgroundTasks();
        const auto found = items();
        return found.size() == 2 && found.first()->text() == QLatin1String("copied in alpha");
    }));
    EXPECT_EQ(items().first()->copyCount(), 2);
    EXPECT_EQ(items().last()->text(), QStringLiteral("something else"));
}

// The secret text and the hint travel in the same offer. The harmless copy afterwards shows that
// capture is still working, and the exact count of one shows that the secret did not become an
// item.
TEST_F(CaptureX11Test, PasswordManagerContentNeverReachesTheStoreOrTheLog)
{
    activateWindowOf("alpha", "AlphaClass");
    offer({QStringLiteral("UTF8_STRING=hunter2-secret"), QStringLiteral("x-kde-passwordManagerHint=secret")});
    settle();
    xclip("visible after", QStringLiteral("UTF8_STRING"));
    ASSERT_TRUE(waitForItems(1));
    EXPECT_EQ(items().first()->text(), QStringLiteral("visible after"));
    store->waitForBackgroundTasks();
    EXPECT_FALSE(storeFiles().contains("hunter2-secret"));
    // Without this, the search above would also pass if no files had been read at all.
    EXPECT_FALSE(storeFiles().isEmpty());
    // Looks for a shorter piece of the secret, so a message that cut the text off would still be
    // caught.
    for (const LogEntry& entry : Logger::recentEntries())
        EXPECT_FALSE(entry.message.contains(QStringLiteral("hunter2"))) << entry.message.toStdString();
}

TEST_F(CaptureX11Test, ApplicationsWithAnEnabledExclusionRuleAreNotRecorded)
{
    {
        ManagedObjectContext& view = store->viewContext();
        Application* vault = Application::create(view);
        vault->setBundleID(kVault);
        ExcludeRule* rule = ExcludeRule::create(view);
        rule->setEnabled(true);
        vault->setExcludeRule(rule);
        // Saved before the first copy, so the rule is in the store when the capture has to decide.
        ASSERT_TRUE(view.save().ok());
    }
    activateWindowOf("vault", "VaultClass");
    xclip("from the vault", QStringLiteral("UTF8_STRING"));
    settle();
    EXPECT_TRUE(items().isEmpty());

    // The counterpart: with the same rule in place, a copy from another application is recorded,
    // so the empty list above is not due to a capture that never ran.
    activateWindowOf("alpha", "AlphaClass");
    xclip("from alpha", QStringLiteral("UTF8_STRING"));
    ASSERT_TRUE(waitForItems(1));
    EXPECT_EQ(items().first()->app()->bundleID(), kAlpha);
}

TEST_F(CaptureX11Test, HtmlAndPicturesAreStoredWithTheirRenderings)
{
    activateWindowOf("alpha", "AlphaClass");
    xclip("<p><b>bold</b> words</p>", QStringLiteral("text/html"));
    ASSERT_TRUE(waitForItems(1));
    PasteItem* html = items().first();
    EXPECT_EQ(html->baseUniformType(), QStringLiteral("public.text"));
    const auto rendered = RtfReader::read(html->rtfData());
    ASSERT_TRUE(rendered);
    // The markup must be gone and its text kept. Trimming ignores any line end the rendering adds.
    EXPECT_EQ(rendered->plainText().trimmed(), QStringLiteral("bold words"));

    QImage picture(1600, 900, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    xclip(png, QStringLiteral("image/png"));
    ASSERT_TRUE(waitForItems(2));
    PasteItem* image = items().first();
    EXPECT_EQ(image->baseUniformType(), QStringLiteral("public.image"));
    const QImage thumbnail = QImage::fromData(image->thumbnailImage());
    // The longer side shrinks to 512 and the ratio is kept: 512 / 1600 = 0.32, and 900 * 0.32 =
    // 288.
    EXPECT_EQ(thumbnail.size(), QSize(512, 288));
    ASSERT_NE(image->itemData(), nullptr);
    // The stored data must equal the copied PNG byte for byte, not a re-encoded picture.
    EXPECT_EQ(image->itemData()->getPasteItemDataArray().first().data, png);
}
