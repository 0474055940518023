/*
 * Builds a delegate wired for pasting and gives tests the means to drive and observe it. After
 * SetUp() a test calls startPasting(), makes items with savedItems() and hands them over with
 * send(), which emits the same view model signal that bindPasting() is there to serve. Results are
 * then read from the board through boardTexts(), from the fakes, or from the saved statistics. The
 * delegate works on the fixture's own board, store and fakes, so a change made by either side is
 * seen by the other.
 */
#pragma once

#include "app/data/PasteList.h"
#include "platform/memory/FakeAccessibility.h"
#include "platform/memory/FakeHotKeys.h"
#include "platform/memory/FakeKeySynth.h"
#include "tests/app/CaptureFixture.h"
#include "tests/app/FakeAppShell.h"

namespace tarnwick::test {

// The delegate with fake key synthesis, hot keys, trust and windows on top
// of the capture fixture. The frontmost application is the editor, in window 77.
class PastingTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        workspace.activate(editor, editorWindow);
    }

    // SetUp() does not call this, so a test can first prepare settings and fakes. It must run
    // before send(), which dereferences the delegate.
    void startPasting()
    {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Services{
            board, workspace, scheduler, *settings, *store, sounds, focus, &keys, &hotKeys, &accessibility, &shell});
        delegate->observeFrontmostApplication();
        delegate->observeSettings();
        delegate->bindWindowViewModel();
        delegate->bindPasting();
        delegate->observeShortcutKeys();
        delegate->bindKeyEventMonitor();
        // Connected before the ready flag is set, so an update emitted in response to that flag is
        // counted too.
        QObject::connect(&delegate->windowViewModel(), &WindowViewModel::pasteItemsDidUpdate, [this] { ++didUpdateCount; });
        delegate->windowViewModel().setCoreDataIsReady(true);
    }

    // Saved text items, as the panel offers them.
    QList<PasteItem*> savedItems(const QStringList& texts)
    {
        ManagedObjectContext& view = store->viewContext();
        QList<PasteItem*> made;
        for (const QString& text : texts) {
            PasteItem* item = PasteItem::create(view);
            item->setText(text);
            // The items share one fixed time, so their order cannot be told from the timestamp.
            item->setTimestamp(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
            PasteItemData* data = PasteItemData::create(view);
            // The same text is stored again as UTF-8 under the type that boardTexts() reads back.
            data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}});
            item->setItemData(data);
            made.append(item);
        }
        EXPECT_TRUE(view.save().ok());
        return made;
    }

    void send(CopyPasteAction::Action what, const QList<PasteItem*>& items,
              CopyPasteAction::PreferTextType form = CopyPasteAction::PreferTextType::userDefaults)
    {
        Q_EMIT delegate->windowViewModel().pasteOrCopyPasteItems(CopyPasteAction{what, form, items});
    }

    // An item without plain text yields an empty string instead of being left out, so positions
    // match those on the board.
    QStringList boardTexts()
    {
        QStringList texts;
        for (const PasteboardItem& item : board.items())
            texts.append(QString::fromUtf8(item.data(QStringLiteral("public.utf8-plain-text")).value_or(QByteArray())));
        return texts;
    }
    // Dereferences the lookup at once, so the statistics record must already exist in the view
    // context.
    PasteStats& stats() { return *PasteStats::findPasteStats(store->viewContext()); }

    static constexpr quint64 editorWindow = 77;
    FakeKeySynth keys;
    FakeHotKeys hotKeys;
    FakeAccessibility accessibility;
    FakeAppShell shell;
};

} // namespace tarnwick::test
