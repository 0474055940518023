/*
 * Tests a live query that keeps an ordered list of IDs in step with the store. start() fetches and
 * begins recording reports, inBackground() saves an edit through a background task and merges the
 * reports it caused into one, and freshIDs() gets the expected list from a new context.
 * Hand-written edits check which changes are reported; random bursts check that the live list
 * equals a fresh fetch. start() has to come first, since m_results is null until then.
 */
#include "StoreFixture.h"

#include "app/data/FetchedResultsController.h"

#include <QRandomGenerator>

namespace tarnwick::testing {
namespace {

FetchRequest allList()
{
    return FetchRequest(EntityKind::PasteItem, Predicate::equal("removedFromAll", false),
                        {SortDescriptor{QStringLiteral("timestamp"), false}});
}

class LiveQueryTest : public StoreTest {
protected:
    // Replaces an earlier controller, whose connection ends with it, so a test can run several
    // queries in turn. A failed assertion leaves only this method, not the calling test.
    void start(const FetchRequest& request)
    {
        m_results = std::make_unique<FetchedResultsController>(request, view());
        QObject::connect(m_results.get(), &FetchedResultsController::didChangeContent, m_results.get(),
                         [this](const FetchedResultsChange& change) { m_changes.append(change); });
        ASSERT_TRUE(m_results->performFetch().ok());
    }
    // Saves in a background task and waits for the live query's report.
    FetchedResultsChange inBackground(const std::function<void(ManagedObjectContext&)>& work)
    {
        m_changes.clear();
        int announced = 0;
        // Context object of the connection below: its destruction on return disconnects the
        // lambda, which would otherwise keep a reference to a dead counter.
        QObject receiver;
        QObject::connect(&view(), &ManagedObjectContext::objectsDidChange, &receiver, [&announced] { ++announced; });
        bool changed = false;
        controller().performBackgroundTask([work, &changed](ManagedObjectContext& context) {
            work(context);
            // Read before save(), which uses up the pending changes. An edit that changes nothing
            // brings no announcement, and waiting for one would end in a timeout.
            changed = context.hasChanges();
            EXPECT_TRUE(context.save().ok());
        });
        controller().waitForBackgroundTasks();
        if (changed) {
            EXPECT_TRUE(waitFor([&announced] { return announced > 0; }));
        }
        // The view's announcement and the controller's report are separate signals, so pending
        // events are handled before m_changes is read.
        drainEvents();
        // The lists of changes add up over the reports, while objectIDs is overwritten, so the
        // last report's full order wins.
        FetchedResultsChange merged;
        for (const FetchedResultsChange& change : m_changes) {
            merged.objectIDs = change.objectIDs;
            merged.inserted += change.inserted;
            merged.deleted += change.deleted;
            merged.moved += change.moved;
            merged.updated += change.updated;
        }
        return merged;
    }
    QList<ObjectID> freshIDs(const FetchRequest& request)
    {
        auto context = newContext();
        return context->fetchObjectIDs(request).value();
    }

    std::unique_ptr<FetchedResultsController> m_results;
    QList<FetchedResultsChange> m_changes;
};

TEST_F(LiveQueryTest, ReportsInsertsMovesUpdatesAndDeletes)
{
    QList<ObjectID> ids;
    {
        auto context = newContext();
        for (int i = 1; i <= 3; ++i)
            ids << makeItem(*context, QString::number(i), i * 1000)->objectID();
        ASSERT_TRUE(context->save().ok());
    }
    start(allList());
    EXPECT_EQ(m_results->fetchedObjectIDs(), (QList<ObjectID>{ids[2], ids[1], ids[0]}));
    EXPECT_EQ(m_results->objectAt<PasteItem>(0)->text(), QStringLiteral("3"));

    ObjectID added;
    FetchedResultsChange change = inBackground([&added](ManagedObjectContext& context) {
        added = makeItem(context, QStringLiteral("4"), 4000)->objectID();
    });
    EXPECT_EQ(change.inserted, QList<ObjectID>{added});
    EXPECT_EQ(change.objectIDs.first(), added);
    EXPECT_EQ(m_results->indexOf(added), 0);

    // Re-copied: moves to the top.
    change = inBackground([&ids](ManagedObjectContext& context) {
        // 9000 passes the 4000 of the added item, so this one goes from last to first. It counts
        // as both moved and updated.
        context.existingObject<PasteItem>(ids[0])->setTimestamp(QDateTime::fromMSecsSinceEpoch(9000, Qt::UTC));
    });
    EXPECT_EQ(change.moved, QList<ObjectID>{ids[0]});
    EXPECT_EQ(change.updated, QList<ObjectID>{ids[0]});
    EXPECT_EQ(change.objectIDs, (QList<ObjectID>{ids[0], added, ids[2], ids[1]}));

    change = inBackground([&ids](ManagedObjectContext& context) {
        context.existingObject<PasteItem>(ids[2])->setTitle(QStringLiteral("titled"));
    });
    EXPECT_TRUE(change.moved.isEmpty());
    EXPECT_EQ(change.updated, QList<ObjectID>{ids[2]});

    change = inBackground([&ids](ManagedObjectContext& context) {
        // Two ways out of the list: one item stops matching the predicate, the other is deleted.
        // Both are reported as deleted.
        context.existingObject<PasteItem>(ids[1])->setRemovedFromAll(true);
        context.deleteObject(context.existingObject(ids[2]));
    });
    QList<ObjectID> deleted = change.deleted;
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (QList<ObjectID>{ids[1], ids[2]}));
    EXPECT_EQ(m_results->fetchedObjectIDs(), (QList<ObjectID>{ids[0], added}));
}

TEST_F(LiveQueryTest, MainContextEditsShowBeforeTheyAreSaved)
{
    start(allList());
    PasteItem* item = makeItem(view(), QStringLiteral("typed"), 5000);
    // No save has happened; the list refreshes once events are processed, so the count is polled.
    ASSERT_TRUE(waitFor([this] { return m_results->count() == 1; }));
    item->setRemovedFromAll(true);
    ASSERT_TRUE(waitFor([this] { return m_results->count() == 0; }));
    ASSERT_TRUE(view().save().ok());
}

// After each burst of random changes the live list equals a fresh fetch.
TEST_F(LiveQueryTest, RefreshesAgreeWithAFreshFetch)
{
    // A fixed seed repeats the same run. The background tasks draw from this generator too, one at
    // a time, because inBackground() waits for each before it returns.
    QRandomGenerator random(7);
    QList<ObjectID> lists;
    {
        auto context = newContext();
        for (const char* name : {"Work", "Home"}) {
            PasteList* list = PasteList::create(*context);
            list->setName(QString::fromUtf8(name));
            lists << list->objectID();
        }
        // Forty items over 500 possible timestamps make ties likely, so items with equal times
        // must come in the same order in the live list and in a fresh fetch.
        for (int i = 0; i < 40; ++i)
            makeItem(*context, QString::number(i), 1000 + random.bounded(500));
        ASSERT_TRUE(context->save().ok());
    }
    const FetchRequest requests[] = {
        allList(),
        FetchRequest(EntityKind::PasteItem, Predicate::equal("list.name", QStringLiteral("Work")),
                     {SortDescriptor{QStringLiteral("title"), true}, SortDescriptor{QStringLiteral("timestamp"), false}}),
    };
    for (const FetchRequest& request : requests) {
        start(request);
        for (int round = 0; round < 15; ++round) {
            SCOPED_TRACE(round);
            inBackground([&random, &lists](ManagedObjectContext& context) {
                // Fetched once per burst, so a later step can pick an item that an earlier one
                // deleted. That is why the setters below check isDeleted() first.
                const QList<PasteItem*> all = context.fetch<PasteItem>(PasteItem::fetchRequest()).value();
                for (int step = 0; step < 4; ++step) {
                    PasteItem* item = all.isEmpty() ? nullptr : all[random.bounded(int(all.size()))];
                    switch (random.bounded(6)) {
                    case 0:
                        makeItem(context, QStringLiteral("n%1").arg(random.generate()), 1000 + random.bounded(500));
                        break;
                    case 1:
                        if (item)
                            context.deleteObject(item);
                        break;
                    case 2:
                        if (item && !item->isDeleted())
                            item->setTimestamp(QDateTime::fromMSecsSinceEpoch(1000 + random.bounded(500), Qt::UTC));
                        break;
                    case 3:
                        if (item && !item->isDeleted())
                            item->setRemovedFromAll(!item->removedFromAll());
                        break;
                    case 4:
                        if (item && !item->isDeleted())
                            item->setList(context.existingObject<PasteList>(lists[random.bounded(2)]));
                        break;
                    // Half the time no title, else one of t0 to t2: many nulls and duplicates for
                    // the query that sorts by title first.
                    case 5:
                        if (item && !item->isDeleted())
                            item->setTitle(random.bounded(2) ? QString() : QStringLiteral("t%1").arg(random.bounded(3)));
                        break;
                    }
                }
                // Renaming to Office takes the items of that list out of the second query, and
                // renaming back returns them, without an edit to the items themselves.
                if (random.bounded(5) == 0) // rename a list: only the relationship query cares
                    context.existingObject<PasteList>(lists[0])->setName(random.bounded(2) ? "Work" : "Office");
            });
            EXPECT_EQ(m_results->fetchedObjectIDs(), freshIDs(request));
        }
    }
}

} // namespace
} // namespace tarnwick::testing
