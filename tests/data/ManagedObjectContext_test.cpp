/*
 * Exercises an object context through its whole life: insert, fetch, edit, delete, save, roll
 * back, and merging of saves made elsewhere. Many tests share a pattern: change something in one
 * context, check what that context shows before saving, then save and read through a second
 * context, which has only the store to go by. Contexts share no object pointers, so objects are
 * matched between them by ID. The view is a context too, but it learns of other contexts' saves
 * through events, hence the waits.
 */
#include "StoreFixture.h"

#include "app/data/AppGroupPersistentContainer.h"

#include <QThread>

#include <thread>

namespace tarnwick::testing {
namespace {

using Context = ManagedObjectContext;

QStringList texts(const QList<PasteItem*>& items)
{
    QStringList list;
    for (const PasteItem* item : items)
        list << item->text();
    return list;
}

FetchRequest newestFirst(Predicate predicate = {})
{
    return FetchRequest(EntityKind::PasteItem, std::move(predicate), {SortDescriptor{QStringLiteral("timestamp"), false}});
}

TEST_F(StoreTest, FetchSeesUnsavedInsertsOfItsOwnContextOnly)
{
    auto capture = newContext();
    // Two equal pasteboard items in one capture: the second finds the first before any save.
    PasteItem* first = makeItem(*capture, QStringLiteral("same"));
    // The lookup by checksum returns the pending object itself, while the view, which shares no
    // unsaved state, finds nothing until the save.
    EXPECT_EQ(PasteItem::fetchPasteItem(QStringLiteral("sum-same"), *capture), first);
    EXPECT_EQ(PasteItem::fetchPasteItem(QStringLiteral("sum-same"), view()), nullptr);

    ASSERT_TRUE(capture->save().ok());
    PasteItem* seen = PasteItem::fetchPasteItem(QStringLiteral("sum-same"), view());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->objectID(), first->objectID());
    EXPECT_EQ(seen->text(), QStringLiteral("same"));
}

TEST_F(StoreTest, FetchMergesUnsavedChangesWithStoredRowsInOrder)
{
    auto context = newContext();
    for (int i = 1; i <= 5; ++i)
        makeItem(*context, QStringLiteral("item%1").arg(i), i * 1000);
    ASSERT_TRUE(context->save().ok());

    // These pointers stay in use below: index 4 is item1 and index 1 is item4, as the newest comes
    // first.
    auto all = context->fetch<PasteItem>(newestFirst());
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(texts(all.value()), (QStringList{"item5", "item4", "item3", "item2", "item1"}));

    // Unsaved: a new newest item, an old one moved to the top, one deleted.
    makeItem(*context, QStringLiteral("new"), 10'000);
    all.value()[4]->setTimestamp(QDateTime::fromMSecsSinceEpoch(20'000, Qt::UTC)); // item1
    context->deleteObject(all.value()[1]);                                         // item4

    // Limit 0 means no limit. After the edits the times run item1 20000, new 10000, item5 5000,
    // item3 3000, item2 2000; limit 2 from offset 1 therefore gives new and item5, and offset 4
    // leaves just item2 although three are asked for.
    struct Case {
        const char* name;
        int limit;
        int offset;
        QStringList expected;
    } cases[] = {
        {"everything", 0, 0, {"item1", "new", "item5", "item3", "item2"}},
        {"first two", 2, 0, {"item1", "new"}},
        {"window", 2, 1, {"new", "item5"}},
        {"past the end", 3, 4, {"item2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchRequest request = newestFirst();
        // The window has to be cut after pending changes are merged. Applied to the stored rows
        // first, limit 2 would pick item5 and item4, one of them deleted, and miss item1 and new.
        request.fetchLimit = c.limit;
        request.fetchOffset = c.offset;
        const auto fetched = context->fetch<PasteItem>(request);
        ASSERT_TRUE(fetched.ok());
        EXPECT_EQ(texts(fetched.value()), c.expected);
        EXPECT_EQ(context->fetchObjectIDs(request).value().size(), c.expected.size());
    }
    // Saved, the same order comes from the database alone.
    ASSERT_TRUE(context->save().ok());
    auto other = newContext();
    EXPECT_EQ(texts(other->fetch<PasteItem>(newestFirst()).value()), (QStringList{"item1", "new", "item5", "item3", "item2"}));
}

TEST_F(StoreTest, ChangedObjectLeavesOrEntersAPredicateBeforeSaving)
{
    auto context = newContext();
    PasteItem* kept = makeItem(*context, QStringLiteral("kept"));
    PasteItem* hidden = makeItem(*context, QStringLiteral("hidden"));
    ASSERT_TRUE(context->save().ok());
    const Predicate visible = Predicate::equal(QStringLiteral("removedFromAll"), false);

    hidden->setRemovedFromAll(true);
    EXPECT_EQ(texts(context->fetch<PasteItem>(newestFirst(visible)).value()), QStringList{"kept"});
    EXPECT_EQ(context->count(FetchRequest(EntityKind::PasteItem, visible)).value(), 1);
    // Nothing has been saved since both items were stored as visible, so the database alone would
    // return both. Only the pending values separate them.
    kept->setRemovedFromAll(true);
    hidden->setRemovedFromAll(false);
    EXPECT_EQ(texts(context->fetch<PasteItem>(newestFirst(visible)).value()), QStringList{"hidden"});
}

TEST_F(StoreTest, DeletedObjectIdResolvesToNothing)
{
    auto context = newContext();
    PasteItem* item = makeItem(*context, QStringLiteral("doomed"));
    const ObjectID id = item->objectID();
    ASSERT_TRUE(context->save().ok());
    const ObjectID fromText = ObjectID::fromText(id.toText());
    ASSERT_EQ(fromText, id);

    // Makes the view load its own copy now, so that the wait further down shows a held object
    // disappearing after another context's save.
    ASSERT_NE(view().existingObject(fromText), nullptr);
    context->deleteObject(item);
    EXPECT_EQ(context->existingObject(id), nullptr); // deleted, not yet saved
    ASSERT_TRUE(context->save().ok());
    EXPECT_TRUE(item->isGone());
    EXPECT_TRUE(item->text().isNull()); // a stale pointer reads as empty, it does not crash

    auto fresh = newContext();
    EXPECT_EQ(fresh->existingObject(id), nullptr);
    // The view hears of the deletion through events, unlike the fresh context, which reads the
    // store directly.
    EXPECT_TRUE(waitFor([&] { return view().existingObject(id) == nullptr; }));
    // Neither a row that was never created nor a null ID is an error; both resolve to nullptr.
    EXPECT_EQ(fresh->existingObject(ObjectID(EntityKind::PasteItem, 999'999)), nullptr);
    EXPECT_EQ(fresh->existingObject(ObjectID()), nullptr);
}

TEST_F(StoreTest, ObjectIdsAreNeverReused)
{
    auto context = newContext();
    const ObjectID first = makeItem(*context, QStringLiteral("a"))->objectID();
    ASSERT_TRUE(context->save().ok());
    // The delete empties the table. Numbering by the largest remaining row plus one would hand out
    // the old ID again, so the last number used has to survive both the delete and the reopening.
    context->deleteObject(context->existingObject(first));
    ASSERT_TRUE(context->save().ok());
    context.reset();
    reopen();
    auto again = newContext();
    const ObjectID second = makeItem(*again, QStringLiteral("b"))->objectID();
    EXPECT_GT(second.row(), first.row());
}

TEST_F(StoreTest, DeleteRulesApplyBeforeTheSave)
{
    auto context = newContext();
    PasteList* list = PasteList::create(*context);
    list->setName(QStringLiteral("Work"));
    Application* app = Application::create(*context);
    app->setBundleID(QStringLiteral("org.example.Editor"));
    ExcludeRule* rule = ExcludeRule::create(*context);
    rule->setApp(app);
    PasteItem* item = makeItem(*context, QStringLiteral("in list"));
    PasteItemData* data = PasteItemData::create(*context);
    data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), "in list"}});
    item->setItemData(data);
    list->addItemsObject(item);
    item->setApp(app);
    ASSERT_TRUE(context->save().ok());
    // Only one side of each link was set above, rule to application and item to data; the other
    // side follows without a call.
    EXPECT_EQ(app->excludeRule(), rule);
    EXPECT_EQ(data->item(), item);
    const ObjectID itemID = item->objectID(), dataID = data->objectID(), ruleID = rule->objectID();

    // Deleting an item deletes its raw data; its list and application stay.
    context->deleteObject(item);
    // Counted before the save: the raw data goes from the context at once, not only when the rows
    // are written.
    EXPECT_EQ(context->count(PasteItemData::fetchRequest()).value(), 0);
    ASSERT_TRUE(context->save().ok());
    auto other = newContext();
    EXPECT_EQ(other->existingObject(dataID), nullptr);
    EXPECT_EQ(other->existingObject(itemID), nullptr);
    EXPECT_NE(PasteList::fetchList(QStringLiteral("Work"), *other), nullptr);

    // Deleting a list leaves its items in no list; deleting an application deletes its rule.
    PasteItem* survivor = makeItem(*other, QStringLiteral("survivor"));
    PasteList* work = PasteList::fetchList(QStringLiteral("Work"), *other);
    work->addItemsObject(survivor);
    survivor->setApp(Application::findApplication(QStringLiteral("org.example.Editor"), *other));
    ASSERT_TRUE(other->save().ok());
    other->deleteObject(work);
    other->deleteObject(Application::findApplication(QStringLiteral("org.example.Editor"), *other));
    EXPECT_EQ(survivor->list(), nullptr);
    EXPECT_EQ(survivor->app(), nullptr);
    EXPECT_EQ(other->existingObject(ruleID), nullptr);
    ASSERT_TRUE(other->save().ok());
    auto third = newContext();
    PasteItem* reread = PasteItem::fetchPasteItem(QStringLiteral("sum-survivor"), *third);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->list(), nullptr);
    EXPECT_EQ(third->count(ExcludeRule::fetchRequest()).value(), 0);
}

TEST_F(StoreTest, DeleteAllEmptiesTheEntityInTheContext)
{
    auto context = newContext();
    PasteList* list = PasteList::create(*context);
    for (int i = 0; i < 3; ++i) {
        PasteItem* item = makeItem(*context, QString::number(i));
        item->setItemData(PasteItemData::create(*context));
        list->addItemsObject(item);
    }
    ASSERT_TRUE(context->save().ok());
    // Removing the items takes their raw data along but leaves the list, which only loses its
    // members. The counts are taken before the save.
    ASSERT_TRUE(PersistenceController::deleteAll(EntityKind::PasteItem, *context).ok());
    EXPECT_EQ(context->count(PasteItem::fetchRequest()).value(), 0);
    EXPECT_EQ(context->count(PasteItemData::fetchRequest()).value(), 0);
    EXPECT_EQ(context->count(PasteList::fetchRequest()).value(), 1);
    ASSERT_TRUE(context->save().ok());
    EXPECT_EQ(newContext()->count(PasteItem::fetchRequest()).value(), 0);
}

TEST_F(StoreTest, OneToOneLinkMovesToTheNewPartner)
{
    auto context = newContext();
    PasteItem* a = makeItem(*context, QStringLiteral("a"));
    PasteItem* b = makeItem(*context, QStringLiteral("b"));
    PasteItemData* data = PasteItemData::create(*context);
    // The link is set from one side and then changed from the other. The first item has to lose
    // it, or two items would claim the same data.
    a->setItemData(data);
    data->setItem(b);
    EXPECT_EQ(a->itemData(), nullptr);
    EXPECT_EQ(b->itemData(), data);
    ASSERT_TRUE(context->save().ok());
    // The temporary context lives to the end of the whole expression, so the objects it hands out
    // are still valid when text() is read.
    EXPECT_EQ(newContext()->existingObject<PasteItemData>(data->objectID())->item()->text(), QStringLiteral("b"));
}

TEST_F(StoreTest, DefaultAllListIsCreatedOnceEvenWhenContextsRace)
{
    PasteList* all = PasteList::getOrCreateDefaultAllList(view());
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->getPasteListType(), PasteListType::All);
    EXPECT_EQ(all->sortWeight(), -1);
    EXPECT_EQ(PasteList::getOrCreateDefaultAllList(view()), all);
    // No save() is called in between, so the list has to be visible to other contexts as soon as
    // it is created.
    EXPECT_EQ(PasteList::getOrCreateDefaultAllList(*newContext())->objectID(), all->objectID());

    // A fresh store, many threads asking at once.
    auto second = std::make_unique<QTemporaryDir>();
    PersistenceController racing(second->path());
    ASSERT_FALSE(racing.loadPersistentStoresAndWait().isError());
    std::vector<std::thread> threads;
    // Sized up front: each thread writes its own element, so no lock is needed and the vector
    // never reallocates under them.
    std::vector<ObjectID> ids(8);
    for (size_t i = 0; i < ids.size(); ++i) {
        threads.emplace_back([&racing, &ids, i] {
            auto context = racing.newContext();
            // A null result leaves a null ID in the slot, which the check after the joins turns
            // into a failure on the main thread.
            if (PasteList* list = PasteList::getOrCreateDefaultAllList(*context))
                ids[i] = list->objectID();
            context->save();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const ObjectID& id : ids) {
        EXPECT_FALSE(id.isNull());
        EXPECT_EQ(id, ids.front());
    }
    auto check = racing.newContext();
    // Equal IDs show that the threads agree; the count shows that no extra row was left behind by
    // a loser of the race.
    EXPECT_EQ(check->count(FetchRequest(EntityKind::PasteList, Predicate::equal("listType", qint64(-1)))).value(), 1);
}

TEST_F(StoreTest, PurgeInOneContextLeavesExactlyOneEmptyAllList)
{
    auto context = newContext();
    const ObjectID oldAll = PasteList::getOrCreateDefaultAllList(*context)->objectID();
    PasteList::create(*context)->setName(QStringLiteral("Pins"));
    makeItem(*context, QStringLiteral("x"));
    PasteStats::getOrCreatePasteStats(*context);
    ASSERT_TRUE(context->save().ok());

    for (EntityKind kind : {EntityKind::PasteItem, EntityKind::PasteStats, EntityKind::PasteItemData, EntityKind::PasteList,
                            EntityKind::Application, EntityKind::ExcludeRule})
        ASSERT_TRUE(PersistenceController::deleteAll(kind, *context).ok());
    // The old list is still in the store but deleted in this context, so it must not be returned:
    // a new one with a new ID is expected.
    PasteList* all = PasteList::getOrCreateDefaultAllList(*context);
    ASSERT_NE(all, nullptr);
    EXPECT_NE(all->objectID(), oldAll);
    ASSERT_TRUE(context->save().ok());
    auto reader = newContext();
    const auto lists = reader->fetch<PasteList>(PasteList::listFetchRequest());
    ASSERT_EQ(lists.value().size(), 1);
    EXPECT_EQ(lists.value().first()->listType(), -1);
    EXPECT_EQ(newContext()->count(PasteItem::fetchRequest()).value(), 0);
}

TEST_F(StoreTest, ListRequestsOrderBySortWeightThenId)
{
    auto context = newContext();
    PasteList::getOrCreateDefaultAllList(*context);
    // b and a share weight 0. b is created first and has the lower ID, so it comes first although
    // its name would sort second. The default list leads with its weight of -1.
    const QList<std::pair<QString, int>> lists{{"b", 0}, {"a", 0}, {"c", 2}, {"d", 1}};
    for (const auto& [name, weight] : lists) {
        PasteList* list = PasteList::create(*context);
        list->setName(name);
        list->setSortWeight(qint16(weight));
    }
    ASSERT_TRUE(context->save().ok());
    auto names = [&](const FetchRequest& request) {
        QStringList result;
        for (PasteList* list : context->fetch<PasteList>(request).value())
            result << list->name();
        return result;
    };
    EXPECT_EQ(names(PasteList::listFetchRequest()), (QStringList{"All", "b", "a", "d", "c"}));
    EXPECT_EQ(names(PasteList::listFetchRequestWithoutAll()), (QStringList{"b", "a", "d", "c"}));
}

TEST_F(StoreTest, BackgroundSaveIsAnnouncedOnTheGuiThread)
{
    QList<ObjectsDidChange> announced;
    QThread* announcedOn = nullptr;
    // Declared after the variables the lambda refers to, so it is destroyed, and the connection
    // with it, before they are.
    QObject receiver;
    QObject::connect(&view(), &Context::objectsDidChange, &receiver, [&](const ObjectsDidChange& changes) {
        announced.append(changes);
        announcedOn = QThread::currentThread();
    });
    ObjectID inserted;
    controller().performBackgroundTask([&inserted](Context& context) {
        PasteItem* item = makeItem(context, QStringLiteral("from the worker"));
        inserted = item->objectID();
        context.save();
    });
    // The end of the task is not enough: the announcement is delivered on this thread afterwards,
    // so it is waited for separately.
    controller().waitForBackgroundTasks();
    ASSERT_TRUE(waitFor([&] { return !announced.isEmpty(); }));
    EXPECT_EQ(announcedOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(announced.first().inserted.contains(inserted));
    EXPECT_NE(PasteItem::fetchPasteItem(QStringLiteral("sum-from the worker"), view()), nullptr);
}

TEST_F(StoreTest, MainContextKeepsItsUnsavedChangesWhenMerging)
{
    auto writer = newContext();
    PasteItem* item = makeItem(*writer, QStringLiteral("original"));
    item->setTitle(QStringLiteral("first title"));
    ASSERT_TRUE(writer->save().ok());

    // The view must hold the object before the second save, or there would be no unsaved title for
    // the merge to keep.
    PasteItem* mine = view().existingObject<PasteItem>(item->objectID());
    ASSERT_NE(mine, nullptr);
    mine->setTitle(QStringLiteral("my title")); // unsaved in the main context
    item->setTitle(QStringLiteral("their title"));
    item->setText(QStringLiteral("their text"));
    ASSERT_TRUE(writer->save().ok());

    // The text was not touched in the view, so its new value signals that the merge has happened;
    // only then does the title check mean something.
    ASSERT_TRUE(waitFor([&] { return mine->text() == QStringLiteral("their text"); }));
    EXPECT_EQ(mine->title(), QStringLiteral("my title"));
    ASSERT_TRUE(view().save().ok());
    auto reader = newContext();
    PasteItem* stored = reader->existingObject<PasteItem>(item->objectID());
    EXPECT_EQ(stored->title(), QStringLiteral("my title"));
    EXPECT_EQ(stored->text(), QStringLiteral("their text"));
}

TEST_F(StoreTest, LinkToAnObjectDeletedElsewhereIsClearedNotFatal)
{
    auto a = newContext();
    PasteList* list = PasteList::create(*a);
    list->setName(QStringLiteral("gone soon"));
    PasteItem* item = makeItem(*a, QStringLiteral("item"));
    ASSERT_TRUE(a->save().ok());

    auto b = newContext();
    // The list still exists when the link is made. Context a then deletes it and saves first, so
    // b's save meets an ID with no row behind it and must store no link instead of failing.
    b->existingObject<PasteItem>(item->objectID())->setList(b->existingObject<PasteList>(list->objectID()));
    a->deleteObject(list);
    ASSERT_TRUE(a->save().ok());
    ASSERT_TRUE(b->save().ok());
    EXPECT_EQ(newContext()->existingObject<PasteItem>(item->objectID())->list(), nullptr);
}

TEST_F(StoreTest, RollbackDropsUnsavedWork)
{
    auto context = newContext();
    PasteItem* kept = makeItem(*context, QStringLiteral("kept"));
    ASSERT_TRUE(context->save().ok());
    kept->setText(QStringLiteral("changed"));
    PasteItem* added = makeItem(*context, QStringLiteral("added"));
    // Both pointers stay usable: the changed item goes back to its saved text, and the item that
    // was never saved reports itself gone.
    context->rollback();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(kept->text(), QStringLiteral("kept"));
    EXPECT_TRUE(added->isGone());
    EXPECT_EQ(context->count(PasteItem::fetchRequest()).value(), 1);
}

TEST_F(StoreTest, ValuesRoundTripIncludingNotSetAndEmpty)
{
    auto context = newContext();
    PasteItem* item = PasteItem::create(*context);
    // Set to empty, while title and urlData are left unset. Both states must come back as they
    // were, so the checks use isNull() and not just isEmpty().
    item->setText(QStringLiteral(""));
    item->setRtfData(QByteArray(""));
    item->setColorHex(0x1E90FF);
    // The last three digits are milliseconds and would be lost if times were stored in whole
    // seconds.
    item->setTimestamp(QDateTime::fromMSecsSinceEpoch(1'234'567, Qt::UTC));
    item->markChangedForSync();
    ASSERT_TRUE(context->save().ok());
    auto reader = newContext();
    PasteItem* read = reader->existingObject<PasteItem>(item->objectID());
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->text().isNull());
    EXPECT_TRUE(read->text().isEmpty());
    EXPECT_FALSE(read->rtfData().isNull());
    EXPECT_TRUE(read->title().isNull());
    EXPECT_TRUE(read->urlData().isNull());
    EXPECT_EQ(read->colorHex(), 0x1E90FF);
    EXPECT_EQ(read->copyCount(), 1);
    EXPECT_FALSE(read->removedFromAll());
    EXPECT_FALSE(read->synced());
    EXPECT_TRUE(read->updateDate().isValid());
    EXPECT_EQ(read->timestamp().toMSecsSinceEpoch(), 1'234'567);
}

TEST_F(StoreTest, ContextOfAnUnloadedStoreReportsErrors)
{
    QTemporaryDir folder;
    // Its store is never loaded. Creating a context still works, but inserting gives nullptr and
    // fetching gives NotLoaded.
    PersistenceController unloaded(folder.path());
    auto context = unloaded.newContext();
    EXPECT_EQ(context->insertNewObject(EntityKind::PasteItem), nullptr);
    const auto fetched = context->fetch(PasteItem::fetchRequest());
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().code(), StoreError::Code::NotLoaded);
}

TEST_F(StoreTest, DefaultFolderFollowsTheChosenFolder)
{
    const QString xdg = AppGroupPersistentContainer::defaultDirectoryPath();
    EXPECT_TRUE(xdg.endsWith(QStringLiteral("/tarnwick")));
    AppGroupPersistentContainer::setCustomDocumentsURLReader([] { return QStringLiteral("file:///srv/history"); });
    EXPECT_EQ(AppGroupPersistentContainer::defaultDirectoryPath(), QStringLiteral("/srv/history"));
    // A relative path is not accepted as a folder, so the default applies again.
    AppGroupPersistentContainer::setCustomDocumentsURLReader([] { return QStringLiteral("relative/folder"); });
    EXPECT_EQ(AppGroupPersistentContainer::defaultDirectoryPath(), xdg);
    // The reader is shared by the whole process and would carry over into later tests. The checks
    // above are EXPECTs, so a failure does not skip this reset.
    AppGroupPersistentContainer::setCustomDocumentsURLReader(nullptr);
}

} // namespace
} // namespace tarnwick::testing
