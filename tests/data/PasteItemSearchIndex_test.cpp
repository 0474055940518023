/*
 * Holds the in-memory search index to the answers of SQL: each request runs once with the index
 * switched off and once with it on, and the two ID lists must be equal, order included. The tests
 * reach the index in different states: after random saves, when it is built while another thread
 * saves, after many rewrites of the same texts, and with texts longer than the part it keeps. The
 * switch belongs to the store, so every comparison sets it before each fetch and leaves the index
 * on. Random changes come from seeded generators.
 */
#include "StoreFixture.h"

#include <QRandomGenerator>

#include <thread>

namespace tarnwick::testing {
namespace {

// The requests cover a plain flag, an accent-blind search over two fields, a search within one
// list that ignores case only, and a negation.
QList<FetchRequest> requests(const ObjectID& list)
{
    const StringOptions cd{true, true};
    const StringOptions c{true, false};
    auto byTime = [](Predicate predicate, bool ascending) {
        return FetchRequest(EntityKind::PasteItem, std::move(predicate), {SortDescriptor{QStringLiteral("timestamp"), ascending}});
    };
    // The last request names no sort order, so both routes must also agree on the order they use
    // when none is asked for.
    return {
        byTime(Predicate::equal("removedFromAll", false), false),
        byTime(Predicate::any({Predicate::contains("text", "é", cd), Predicate::contains("title", "é", cd)}), false),
        byTime(Predicate::all({Predicate::equal("list", QVariant::fromValue(list)), Predicate::contains("text", "A", c)}), true),
        FetchRequest(EntityKind::PasteItem, Predicate::any({Predicate::equal("appBundleID", QStringLiteral("a")),
                                                            Predicate::negate(Predicate::beginsWith("title", "t", cd))})),
    };
}

// Compares what the index answers with what SQL answers, request by request.
void expectSameAnswers(SqliteStore& store, ManagedObjectContext& context, const ObjectID& list)
{
    // ASSERT_TRUE on supports() matters: a request the index cannot take would otherwise let the
    // comparison pass without testing the index.
    for (const FetchRequest& request : requests(list)) {
        ASSERT_TRUE(PasteItemSearchIndex::supports(request));
        store.setSearchIndexUsed(false);
        const QList<ObjectID> fromSql = context.fetchObjectIDs(request).value();
        store.setSearchIndexUsed(true);
        const QList<ObjectID> fromIndex = context.fetchObjectIDs(request).value();
        EXPECT_EQ(fromIndex, fromSql);
    }
}

// Makes one random change in the given context and leaves saving to the caller. While the store is
// empty item is null, and the cases that need one do nothing.
void randomChange(ManagedObjectContext& context, QRandomGenerator& random, const ObjectID& listID)
{
    // The words differ in case and accents on purpose. "Éclair" and "eclair" are the same word
    // once accents are folded, but not when only case is.
    const QStringList words{"Éclair", "eclair", "ÉCLAIR", "apple", "Apfel", "tea", "TÉA"};
    auto word = [&] { return words[random.bounded(int(words.size()))]; };
    const QList<PasteItem*> all = context.fetch<PasteItem>(PasteItem::fetchRequest()).value();
    PasteItem* item = all.isEmpty() ? nullptr : all[random.bounded(int(all.size()))];
    // Two of the seven outcomes create an item and one deletes, so the number of items tends to
    // grow.
    switch (random.bounded(7)) {
    case 0:
    case 1: {
        PasteItem* created = PasteItem::create(context);
        created->setText(word() + QLatin1Char(' ') + word());
        // There are only 50 possible times, from 0 to 49 seconds, so equal timestamps are common
        // and both routes have to break ties alike.
        created->setTimestamp(QDateTime::fromMSecsSinceEpoch(random.bounded(50) * 1000, Qt::UTC));
        break;
    }
    case 2:
        if (item)
            context.deleteObject(item);
        break;
    case 3:
        // One time in three the title is set to a null string, which gives the negated search on
        // title some items without one.
        if (item)
            item->setTitle(random.bounded(3) ? word() : QString());
        break;
    case 4:
        // The list is looked up through the item's own context, because a relationship joins
        // objects of the same context.
        if (item)
            item->setList(random.bounded(2) ? context.existingObject<PasteList>(listID) : nullptr);
        break;
    case 5:
        // One time in five the date is invalid, so that sorting also meets items with no
        // timestamp.
        if (item)
            item->setTimestamp(random.bounded(5) ? QDateTime::fromMSecsSinceEpoch(random.bounded(50) * 1000, Qt::UTC) : QDateTime());
        break;
    case 6:
        if (item) {
            item->setRemovedFromAll(!item->removedFromAll());
            item->setAppBundleID(random.bounded(2) ? QStringLiteral("a") : QString());
        }
        break;
    }
}

TEST_F(StoreTest, SearchIndexFollowsEverySave)
{
    // A fixed seed repeats the same changes on each run, so a failing round can be reproduced.
    QRandomGenerator random(11);
    auto writer = newContext();
    PasteList* list = PasteList::create(*writer);
    ASSERT_TRUE(writer->save().ok());
    const ObjectID listID = list->objectID();
    auto reader = newContext();
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        for (int step = 0; step < 3; ++step)
            randomChange(*writer, random, listID);
        ASSERT_TRUE(writer->save().ok());
        expectSameAnswers(store(), *reader, listID);
        // Unsaved changes in the reader are laid over either answer alike.
        randomChange(*reader, random, listID);
        expectSameAnswers(store(), *reader, listID);
        // Dropping the reader's change lets the next round start again from what is stored.
        reader->rollback();
    }
}

TEST_F(StoreTest, SearchIndexBuiltWhileOthersSaveMissesNothing)
{
    ObjectID listID;
    {
        auto context = newContext();
        // The ID is taken before the save and used after it, so it must not change when the object
        // is stored.
        listID = PasteList::create(*context)->objectID();
        for (int i = 0; i < 300; ++i) {
            PasteItem* item = PasteItem::create(*context);
            item->setText(QStringLiteral("Éclair %1").arg(i));
            item->setTimestamp(QDateTime::fromMSecsSinceEpoch(i, Qt::UTC));
        }
        ASSERT_TRUE(context->save().ok());
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The store comes back without waiting for its index, so the saver's 30 rounds can overlap
        // the build. A change saved in that window must end up in the index whichever side gets to
        // it first.
        reopenWithoutWaiting();
        // The thread uses a context and a generator of its own, and the seed moves on so that
        // attempts do not repeat the same changes.
        std::thread saver([this, listID] {
            QRandomGenerator random(nextSeed++);
            auto context = newContext();
            for (int i = 0; i < 30; ++i) {
                randomChange(*context, random, listID);
                context->save();
            }
        });
        saver.join();
        // Joining the saver comes first and waiting for the index second, so the comparison sees
        // all saves and a finished index.
        store().waitForSearchIndex();
        auto reader = newContext();
        expectSameAnswers(store(), *reader, listID);
    }
}

TEST_F(StoreTest, SearchIndexStaysRightWhenItReclaimsSpace)
{
    auto context = newContext();
    QList<PasteItem*> items;
    for (int i = 0; i < 60; ++i) {
        items << makeItem(*context, QString(), i + 1);
        items.last()->setTitle(QStringLiteral("Title %1").arg(i));
    }
    ASSERT_TRUE(context->save().ok());
    // Rewritten texts leave their old bytes behind until the index compacts them.
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < items.size(); ++i)
            items[i]->setText(QStringLiteral("Ünique%1 round%2 ").arg(i).arg(round).repeated(1500));
        ASSERT_TRUE(context->save().ok());
    }
    const StringOptions cd{true, true};
    // After the last round each text holds only round11, so "round10" must find nothing even
    // though its bytes were once indexed. With items numbered 0 to 59, "title 7" and "ünique9" can
    // each match just one item, and "unique3 round11" matches item 3 but not item 13.
    for (const char* query : {"unique3 round11", "round10", "title 7", "ünique9"}) {
        SCOPED_TRACE(query);
        const FetchRequest request(EntityKind::PasteItem,
                                   Predicate::any({Predicate::contains("text", query, cd), Predicate::contains("title", query, cd)}),
                                   {SortDescriptor{QStringLiteral("timestamp"), false}});
        store().setSearchIndexUsed(false);
        const QList<ObjectID> fromSql = context->fetchObjectIDs(request).value();
        store().setSearchIndexUsed(true);
        EXPECT_EQ(context->fetchObjectIDs(request).value(), fromSql);
        // Guards against both routes being wrong alike, for instance by both returning nothing.
        EXPECT_EQ(fromSql.isEmpty(), QByteArray(query) == "round10");
    }
}

// The index keeps only the start of a long text; what lies beyond must
// still be found, and must still keep an item out of a negated search.
TEST_F(StoreTest, SearchIndexLeavesLongTextsToTheDatabase)
{
    const qsizetype kept = PasteItemSearchIndex::keptTextBytes;
    auto context = newContext();
    // "é" straddles the cut in the second text: a two-byte character whose
    // first byte is the last one kept.
    const QString filler = QString(kept - 1, QLatin1Char('x'));
    // The filler is one byte short of the cut, so in the first text the "x" is the last kept byte
    // and " far needle" lies beyond it. The third text has its needle in the kept part, the fourth
    // is short enough to be kept whole, and the last has its word well past the cut.
    const QStringList texts{
        filler + QStringLiteral("x far needle"),
        filler + QStringLiteral("é straddled"),
        QStringLiteral("needle up front ") + filler + filler,
        QStringLiteral("Short Éclair"),
        filler + filler + QStringLiteral("Éclair deep"),
    };
    for (int i = 0; i < texts.size(); ++i)
        makeItem(*context, texts[i], i + 1);
    ASSERT_TRUE(context->save().ok());

    const StringOptions cd{true, true};
    const StringOptions c{true, false};
    struct Case {
        const char* name;
        Predicate predicate;
        int expected;
    };
    // This is four bytes longer than the kept part: kept - 1 bytes of filler and the five of "x
    // far". The index can compare only the start of it.
    const QString longStart = filler + QStringLiteral("x far");
    // A miss in the kept part decides nothing for a long text. For "needle" the first and third
    // texts match, so the negated search must give the other three; trusting the kept part alone
    // would wrongly add the first text. In the "or" case the short text is settled by the index,
    // while the first one needs its full text.
    const Case cases[] = {
        {"beyond the cut", Predicate::contains("text", "needle", cd), 2},
        {"across the cut", Predicate::contains("text", "xé str", c), 1},
        {"accent kept apart beyond the cut", Predicate::contains("text", "éclair", c), 2},
        {"accent folded beyond the cut", Predicate::contains("text", "eclair deep", cd), 1},
        {"negated beyond the cut", Predicate::negate(Predicate::contains("text", "needle", cd)), 3},
        {"or with a decided part", Predicate::any({Predicate::contains("text", "far needle", cd),
                                                   Predicate::contains("text", "short", cd)}), 2},
        {"and with a failing part", Predicate::all({Predicate::contains("text", "far needle", cd),
                                                    Predicate::equal("appBundleID", QStringLiteral("none"))}), 0},
        {"begins longer than kept", Predicate::beginsWith("text", longStart, cd), 1},
        {"begins differs within kept", Predicate::beginsWith("text", QStringLiteral("y") + longStart, cd), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const FetchRequest request(EntityKind::PasteItem, k.predicate, {SortDescriptor{QStringLiteral("timestamp"), false}});
        ASSERT_TRUE(PasteItemSearchIndex::supports(request));
        store().setSearchIndexUsed(false);
        const QList<ObjectID> fromSql = context->fetchObjectIDs(request).value();
        store().setSearchIndexUsed(true);
        const auto fromIndex = context->fetchObjectIDs(request);
        ASSERT_TRUE(fromIndex.ok());
        EXPECT_EQ(fromIndex.value(), fromSql);
        // The expected count also catches a mistake that SQL and the index have in common.
        EXPECT_EQ(fromSql.size(), k.expected);
    }
}

} // namespace
} // namespace tarnwick::testing
