// Capture on the memory backends: a copy from the poll to the saved item,
// and the poll when nothing changed.
#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "app/data/PersistenceController.h"
#include "platform/Logger.h"
#include "platform/UserDefaults.h"
#include "platform/memory/FakeScheduler.h"
#include "platform/memory/MemoryPasteboard.h"
#include "platform/memory/MemorySoundPlayer.h"
#include "platform/memory/MemoryWorkspace.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tarnwick;

namespace {

// A delegate wired to memory backends, but with real settings and a real store in a temporary
// folder, so the timings include the store's work. Each benchmark function builds its own, outside
// the timed loop.
struct Capture {
    Capture()
    {
        settings = UserDefaults::openInFolder(folder.filePath(QStringLiteral("config")), QStringLiteral("bench"));
        settings->registerDefaults(AppSettings::registrationDictionary());
        store = std::make_unique<PersistenceController>(folder.filePath(QStringLiteral("store")));
        // Without a store there is nothing to measure, so the run ends here.
        if (store->loadPersistentStoresAndWait().isError())
            std::abort();
        RunningApplication editor;
        editor.bundleIdentifier = QStringLiteral("org.example.Editor");
        editor.localizedName = QStringLiteral("Editor");
        editor.bundlePath = QStringLiteral("/usr/share/applications/org.example.Editor.desktop");
        workspace.setFrontmostApplication(editor);
        delegate = std::make_unique<AppDelegate>(AppDelegate::Services{board, workspace, scheduler, *settings, *store, sounds, focus});
        delegate->bindWindowViewModel();
        // Set by hand, because finishLaunching() is not called here.
        delegate->windowViewModel().setCoreDataIsReady(true);
    }
    ~Capture()
    {
        // Background work finishes first, so none of it is still running while the delegate is
        // torn down.
        store->waitForBackgroundTasks();
        delegate.reset();
    }

    // One copy, from the poll that sees it to the saved item.
    void capture()
    {
        delegate->onAutoCheckPasteboard();
        // The order follows the copy: the poll starts the work, the store finishes it in the
        // background, and whatever that left on the fake scheduler runs last. No event loop runs
        // here, so without runPending() that part would be neither done nor timed.
        store->waitForBackgroundTasks();
        scheduler.runPending();
    }

    // Declared first and so destroyed last: the settings and the store keep their files in this
    // folder.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<PersistenceController> store;
    FakeScheduler scheduler;
    MemoryPasteboard board;
    MemoryWorkspace workspace;
    MemorySoundPlayer sounds;
    FakeFocusStatus focus;
    std::unique_ptr<AppDelegate> delegate;
};

QByteArray screenshotPng()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3840, 2160);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 200; ++i)
        painter.drawText(40 + (i % 10) * 370, 40 + (i / 10) * 100, QStringLiteral("Window text line %1").arg(i));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_StoreTextCopy(benchmark::State& state)
{
    Capture capture;
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The growing number makes each text differ from the one before, so no iteration meets a
        // repeated copy. Building it and setting the board are left out of the timing.
        const QByteArray text = QByteArray("A copied paragraph of ordinary length, number ") + QByteArray::number(++n);
        capture.board.setContents({PasteboardItem{{QStringLiteral("public.utf8-plain-text"), text}}});
        state.ResumeTiming();
        capture.capture();
    }
}
BENCHMARK(BM_StoreTextCopy)->Unit(benchmark::kMillisecond);

void BM_StorePngCopy(benchmark::State& state)
{
    Capture capture;
    const QByteArray png = screenshotPng();
    // Size of the picture alone, without the few digits added to each copy.
    state.counters["png_bytes"] = double(png.size());
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Bytes after the end chunk make every copy new without changing the picture.
        const QByteArray copy = png + QByteArray::number(++n);
        capture.board.setContents({PasteboardItem{{QStringLiteral("public.png"), copy}}});
        state.ResumeTiming();
        capture.capture();
    }
}
BENCHMARK(BM_StorePngCopy)->Unit(benchmark::kMillisecond);

void BM_IdleTick(benchmark::State& state)
{
    Capture capture;
    capture.board.setContents({PasteboardItem{{QStringLiteral("public.utf8-plain-text"), "already handled"}}});
    // Takes the one copy before timing starts. The board is not touched again, so the timed polls
    // find nothing new.
    capture.capture();
    for (auto _ : state)
        capture.delegate->onAutoCheckPasteboard();
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Keeps the log lines of each capture out of the benchmark's output.
    Logger::setPrintLevel(LogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
