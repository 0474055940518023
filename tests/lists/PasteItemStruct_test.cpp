/*
 * Checks that a deleted item can be rebuilt from a value copy taken beforehand. The fixture stores
 * one fully populated item with its list, application and raw data, and its helper runs the
 * sequence of copy, delete, optional changes and rebuild. Relations are held as object IDs and
 * looked up again on rebuilding, so the result reflects what still exists at that moment. The
 * rebuilt item is a new object with its own identity, even when the original is still there.
 */
#include "lists/PasteItemStruct.h"

#include "QtPrinters.h"
#include "TemporaryStore.h"
#include "app/data/Application.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteList.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Shared by the fixture and the checks; the comparison is between lists, so the order of the two
// entries counts too.
const QList<PasteItemDataStruct> kRaw = {
    {QStringLiteral("public.utf8-plain-text"), QByteArrayLiteral("Hello")},
    {QStringLiteral("public.html"), QByteArrayLiteral("<b>Hello</b>")},
};

// One item with everything set, in a list, from an application.
struct Fixture {
    test::TemporaryStore store;
    ObjectID item;
    ObjectID list;
    ObjectID app;

    // The defaults give a visible item with raw data; the table test switches each flag in turn.
    explicit Fixture(bool hidden = false, bool withRawData = true)
    {
        ManagedObjectContext& context = store.context();
        auto* application = context.insertNewObject<Application>();
        application->setBundleID(QStringLiteral("org.example.Editor"));
        auto* pasteList = context.insertNewObject<PasteList>();
        pasteList->setListType(PasteList::NormalListType);
        auto* pasteItem = context.insertNewObject<PasteItem>();
        pasteItem->setApp(application);
        // Deliberately different from the application's own bundle ID, so that the tests can see
        // which of the two a rebuilt item gets.
        pasteItem->setAppBundleID(QStringLiteral("stale.attribute"));
        pasteItem->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
        pasteItem->setSecondaryUniformType(QStringLiteral("public.html"));
        pasteItem->setChecksum(QStringLiteral("c0ffee"));
        pasteItem->setColorHex(0x123456);
        pasteItem->setCopyCount(3);
        pasteItem->setFileUrlData(QByteArrayLiteral("file"));
        pasteItem->setRtfData(QByteArrayLiteral("{\\rtf1}"));
        pasteItem->setText(QStringLiteral("Hello"));
        pasteItem->setThumbnailImage(QByteArrayLiteral("png"));
        // The 456 milliseconds make a timestamp cut to whole seconds fail the comparison.
        pasteItem->setTimestamp(QDateTime(QDate(2024, 5, 3), QTime(10, 20, 30, 456), QTimeZone::utc()));
        pasteItem->setTitle(QStringLiteral("Greeting"));
        pasteItem->setUrlData(QByteArrayLiteral("url"));
        pasteItem->setRemovedFromAll(hidden);
        pasteItem->setList(pasteList);
        // Set to true so that the false expected after rebuilding cannot be a value carried over
        // from the original.
        pasteItem->setSynced(true);
        if (withRawData) {
            auto* data = context.insertNewObject<PasteItemData>();
            data->savePasteboardData(kRaw);
            pasteItem->setItemData(data);
        }
        store.save();
        // IDs are kept instead of pointers, because the tests delete these objects and look them
        // up again.
        item = pasteItem->objectID();
        list = pasteList->objectID();
        app = application->objectID();
    }

    PasteItem* object(ManagedObjectContext& context) { return context.existingObject<PasteItem>(item); }

    // Copies the item, deletes it, lets `meanwhile` run, rebuilds and saves.
    PasteItem* deleteAndUndo(const std::function<void(ManagedObjectContext&)>& meanwhile = {})
    {
        ManagedObjectContext& context = store.context();
        // The copy has to be taken while the item still exists, as its fields are read here.
        const PasteItemStruct copy = PasteItemStruct::init(*object(context));
        context.deleteObject(object(context));
        // The deletion is saved before anything else runs, so the rebuild starts from a store that
        // no longer has the item.
        store.save();
        // An empty std::function tests as false, so the default argument skips this step and its
        // extra save.
        if (meanwhile) {
            meanwhile(context);
            store.save();
        }
        // The returned item belongs to the fixture's context, so the Fixture must stay alive while
        // the pointer is used.
        PasteItem* rebuilt = copy.createPasteItem(context);
        store.save();
        return rebuilt;
    }
};

} // namespace

TEST(PasteItemStruct, UndoingADeletionRebuildsTheItem)
{
    Fixture f;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    PasteItem* item = f.deleteAndUndo();
    EXPECT_NE(item->objectID(), f.item) << "a new identity";
    EXPECT_EQ(item->text(), QStringLiteral("Hello"));
    EXPECT_EQ(item->title(), QStringLiteral("Greeting"));
    EXPECT_EQ(item->baseUniformType(), QStringLiteral("public.utf8-plain-text"));
    EXPECT_EQ(item->secondaryUniformType(), QStringLiteral("public.html"));
    EXPECT_EQ(item->checksum(), QStringLiteral("c0ffee"));
    EXPECT_EQ(item->colorHex(), 0x123456);
    EXPECT_EQ(item->copyCount(), 3);
    EXPECT_EQ(item->fileUrlData(), QByteArrayLiteral("file"));
    EXPECT_EQ(item->rtfData(), QByteArrayLiteral("{\\rtf1}"));
    EXPECT_EQ(item->thumbnailImage(), QByteArrayLiteral("png"));
    EXPECT_EQ(item->urlData(), QByteArrayLiteral("url"));
    EXPECT_EQ(item->timestamp(), QDateTime(QDate(2024, 5, 3), QTime(10, 20, 30, 456), QTimeZone::utc()));
    EXPECT_FALSE(item->removedFromAll());
    ASSERT_NE(item->app(), nullptr);
    EXPECT_EQ(item->app()->objectID(), f.app);
    EXPECT_EQ(item->appBundleID(), QStringLiteral("org.example.Editor")) << "taken from the application record";
    ASSERT_NE(item->list(), nullptr);
    EXPECT_EQ(item->list()->objectID(), f.list);
    ASSERT_NE(item->itemData(), nullptr);
    EXPECT_EQ(item->itemData()->getPasteItemDataArray(), kRaw);
    EXPECT_FALSE(item->synced());
    EXPECT_GE(item->updateDate(), before);
}

TEST(PasteItemStruct, WhatChangedBeforeTheUndoShows)
{
    // The flags serve as both setup and expectation: with deleteApp true the application must come
    // back null, and with false it must not.
    const struct {
        const char* name;
        bool hidden;
        bool withRawData;
        bool deleteApp;
        bool deleteList;
    } cases[] = {
        {"hidden from All comes back hidden, in its list", true, true, false, false},
        {"application removed: no application, no bundle id", false, true, true, false},
        {"list deleted: in no list", false, true, false, true},
        {"no raw data: an empty raw record", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps one row's deletions out of the next.
        Fixture f(c.hidden, c.withRawData);
        // Runs between the saved deletion and the rebuild, when the copy already holds the IDs of
        // the application and list removed here.
        PasteItem* item = f.deleteAndUndo([&](ManagedObjectContext& context) {
            if (c.deleteApp)
                context.deleteObject(context.existingObject<Application>(f.app));
            if (c.deleteList)
                context.deleteObject(context.existingObject<PasteList>(f.list));
        });
        EXPECT_EQ(item->removedFromAll(), c.hidden);
        EXPECT_EQ(item->app() == nullptr, c.deleteApp);
        // Null is required, so the item's old "stale.attribute" value must not return when the
        // application is gone.
        EXPECT_EQ(item->appBundleID().isNull(), c.deleteApp);
        EXPECT_EQ(item->list() == nullptr, c.deleteList);
        // The raw data record exists even if the original had none; it then holds an empty list.
        ASSERT_NE(item->itemData(), nullptr);
        EXPECT_EQ(item->itemData()->getPasteItemDataArray(), c.withRawData ? kRaw : QList<PasteItemDataStruct>());
    }
}

TEST(PasteItemStruct, RebuildingNeverMerges)
{
    Fixture f;
    ManagedObjectContext& context = f.store.context();
    // The original is not deleted in this test, so each rebuild happens beside an item with the
    // same checksum.
    const PasteItemStruct copy = PasteItemStruct::init(*f.object(context));
    PasteItem* first = copy.createPasteItem(context);
    PasteItem* second = copy.createPasteItem(context);
    f.store.save();
    EXPECT_NE(first->objectID(), second->objectID());
    const auto same = context.fetch<PasteItem>(
        FetchRequest(PasteItem::Kind, Predicate::equal(QStringLiteral("checksum"), QStringLiteral("c0ffee"))));
    ASSERT_TRUE(same.ok());
    // One original plus two rebuilt items gives 3; merging by checksum would give fewer.
    EXPECT_EQ(same.value().size(), 3) << "the original and both copies keep their checksum";

    // An id that names something other than a list gives no list.
    PasteItemStruct odd = copy;
    // The ID is valid but names an Application, so looking it up as a list finds nothing and the
    // item is still created.
    odd.listObjectID = f.app;
    EXPECT_EQ(odd.createPasteItem(context)->list(), nullptr);
}
