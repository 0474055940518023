/*
 * Gives store tests a loaded PersistenceController in a temporary folder, along with helpers that
 * run the Qt event loop. StoreTest keeps one folder for its whole life and replaces the controller
 * on each reopen, so a reopened store sees what the previous one left on disk. The event helpers
 * work on the calling thread and let posted callbacks arrive there.
 */
#pragma once

#include "app/data/Application.h"
#include "app/data/ContextEngine.h"
#include "app/data/ExcludeRule.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "app/data/PasteList.h"
#include "app/data/PasteStats.h"
#include "app/data/PersistenceController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

namespace tarnwick {
// Readable ids in failure messages.
inline void PrintTo(const ObjectID& id, std::ostream* os)
{
    *os << id.toText().toStdString();
}
} // namespace tarnwick

namespace tarnwick::testing {

// Runs the GUI event loop until the condition holds (or a few seconds pass).
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000)
{
    // The condition is tested before the deadline, so one that already holds returns true without
    // running any events.
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Handling an event may post another, hence several passes; a longer chain can still leave some
// pending.
inline void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A loaded store in a fresh folder of its own.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        reopen();
    }

    void reopen()
    {
        reopenWithoutWaiting();
        store().waitForSearchIndex(); // so every run answers searches the same way
    }
    // The search index is then still being built.
    void reopenWithoutWaiting()
    {
        // Closes the old controller before the new one opens the same folder; plain assignment
        // would have both alive for a moment. References obtained from view(), store() or
        // controller() end here.
        m_controller.reset();
        m_controller = std::make_unique<PersistenceController>(m_folder.path());
        const StoreError error = m_controller->loadPersistentStoresAndWait();
        ASSERT_FALSE(error.isError()) << error.message().toStdString();
    }
    quint32 nextSeed = 1;

    SqliteStore& store() { return *contextEngine(m_controller->viewContext()).store; }

    PersistenceController& controller() { return *m_controller; }
    ManagedObjectContext& view() { return m_controller->viewContext(); }
    std::unique_ptr<ManagedObjectContext> newContext() { return m_controller->newContext(); }
    QString folder() const { return m_folder.path(); }

    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000)
    {
        // Qualified because the member hides the free function, and an unqualified call would call
        // itself.
        return testing::waitFor(condition, milliseconds);
    }

    // A time of 0 selects the fixed default, so the epoch itself cannot be requested. Equal texts
    // give equal checksums.
    static PasteItem* makeItem(ManagedObjectContext& context, const QString& text, qint64 msecs = 0)
    {
        PasteItem* item = PasteItem::create(context);
        item->setText(text);
        item->setChecksum(QStringLiteral("sum-") + text);
        item->setTimestamp(QDateTime::fromMSecsSinceEpoch(msecs ? msecs : 1'700'000'000'000, Qt::UTC));
        return item;
    }

private:
    // Declared before the controller, so the folder is removed only after the store has closed.
    QTemporaryDir m_folder;
    std::unique_ptr<PersistenceController> m_controller;
};

} // namespace tarnwick::testing
