/*
 * Follows what a save leaves in the persistent history: one transaction with its author, its
 * changes and a token that marks its place. The tests take a token between saves and ask the
 * controller for what came later, so the point at which a token is read decides what they see.
 * They also check the tombstones that carry a deleted object's sync record, the byte form of
 * tokens and the signal sent after a save that wrote something.
 */
#include "StoreFixture.h"

#include "app/data/PersistentHistoryToken.h"


namespace tarnwick::testing {
namespace {

using ChangeType = PersistentHistoryChangeType;

// Reduces a change to its kind and its object, so that expected lists can be written without
// properties or tombstones.
struct Seen {
    ChangeType type;
    ObjectID id;
    friend bool operator==(const Seen& a, const Seen& b) { return a.type == b.type && a.id == b.id; }
};

// Joins the changes of the given transactions into one list, keeping their order.
std::vector<Seen> changesOf(const QList<PersistentHistoryTransaction>& transactions)
{
    std::vector<Seen> seen;
    for (const PersistentHistoryTransaction& transaction : transactions) {
        for (const PersistentHistoryChange& change : transaction.changes)
            seen.push_back({change.changeType, change.changedObjectID});
    }
    return seen;
}

TEST_F(StoreTest, HistoryAfterATokenHoldsExactlyTheLaterTransactions)
{
    auto context = newContext();
    context->setTransactionAuthor(QStringLiteral("capture"));
    PasteItem* item = makeItem(*context, QStringLiteral("first"));
    PasteItemData* data = PasteItemData::create(*context);
    item->setItemData(data);
    item->setRecordID(QStringLiteral("record-1"));
    item->setRecordData(QByteArray("system fields"));
    ASSERT_TRUE(context->save().ok());
    // Tokens are read straight after a save because each one marks the newest transaction at that
    // moment. Reading it later would move the boundary.
    const PersistentHistoryToken afterFirst = controller().currentHistoryToken();
    ASSERT_FALSE(afterFirst.isNull());

    item->setTitle(QStringLiteral("titled"));
    ASSERT_TRUE(context->save().ok());
    const PersistentHistoryToken afterSecond = controller().currentHistoryToken();
    context->deleteObject(item); // and, by cascade, its raw data
    ASSERT_TRUE(context->save().ok());
    EXPECT_LT(afterFirst, afterSecond);

    const auto later = controller().historyAfter(afterFirst);
    ASSERT_TRUE(later.ok());
    // The transaction behind the given token is left out, so only the title change and the
    // deletion remain of the three saves.
    ASSERT_EQ(later.value().size(), 2);
    EXPECT_EQ(later.value()[0].author, QStringLiteral("capture"));
    const PersistentHistoryChange& update = later.value()[0].changes.at(0);
    EXPECT_EQ(update.changeType, ChangeType::Update);
    // An update names just the properties that changed, not those set by the earlier insert.
    EXPECT_EQ(update.updatedProperties, QStringList{"title"});
    const std::vector<Seen> expected{{ChangeType::Delete, item->objectID()}, {ChangeType::Delete, data->objectID()}};
    std::vector<Seen> deletes = changesOf({later.value()[1]});
    // Sorting by ID makes the comparison independent of the order in which the cascade recorded
    // its deletes.
    std::sort(deletes.begin(), deletes.end(), [](const Seen& a, const Seen& b) { return a.id < b.id; });
    EXPECT_EQ(deletes, expected);
    for (const PersistentHistoryChange& change : later.value()[1].changes) {
        if (change.changedObjectID == item->objectID()) {
            EXPECT_EQ(change.tombstone.value("recordID").toString(), QStringLiteral("record-1"));
            EXPECT_EQ(change.tombstone.value("recordData").toByteArray(), QByteArray("system fields"));
        } else {
            EXPECT_TRUE(change.tombstone.isEmpty()); // never synced: nothing to delete remotely
        }
    }
    EXPECT_EQ(later.value()[1].token, controller().currentHistoryToken());

    // All history (null token) starts with the insert; nothing after the newest token.
    EXPECT_EQ(changesOf(controller().historyAfter({}).value()).front().type, ChangeType::Insert);
    EXPECT_TRUE(controller().historyAfter(controller().currentHistoryToken()).value().isEmpty());

    // Dropping history before a token keeps that transaction and the later ones.
    ASSERT_TRUE(controller().deleteHistoryBefore(afterSecond).ok());
    const auto kept = controller().historyAfter({});
    ASSERT_EQ(kept.value().size(), 2);
    EXPECT_EQ(kept.value().first().token, afterSecond);
}

TEST_F(StoreTest, TombstoneKeepsTheStoredRecordOfAnUnloadedObject)
{
    auto writer = newContext();
    PasteList* list = PasteList::create(*writer);
    list->setRecordID(QStringLiteral("list-record"));
    list->setRecordData(QByteArray("\x01\x02", 2));
    ASSERT_TRUE(writer->save().ok());
    const PersistentHistoryToken before = controller().currentHistoryToken();
    // The deleting context has never loaded the list, so the record fields in the tombstone have
    // to come from the stored row and not from an object in memory.
    auto deleter = newContext();
    ASSERT_TRUE(PersistenceController::deleteAll(EntityKind::PasteList, *deleter).ok()); // faults, never loaded
    ASSERT_TRUE(deleter->save().ok());
    const auto history = controller().historyAfter(before);
    ASSERT_EQ(history.value().size(), 1);
    const PersistentHistoryChange change = history.value().first().changes.first();
    EXPECT_EQ(change.tombstone.value("recordID").toString(), QStringLiteral("list-record"));
    EXPECT_EQ(change.tombstone.value("recordData").toByteArray(), QByteArray("\x01\x02", 2));
}

TEST_F(StoreTest, HistoryTokensSurviveAsBytes)
{
    auto context = newContext();
    makeItem(*context, QStringLiteral("x"));
    ASSERT_TRUE(context->save().ok());
    const PersistentHistoryToken token = controller().currentHistoryToken();
    const PersistentHistoryToken back = PersistentHistoryToken::fromBytes(token.toBytes());
    EXPECT_EQ(back, token);
    // Bytes that are empty, cut short, too long or plain filler all give a null token. As a null
    // token stands for all history, damage leads to reading too much and not to skipping changes.
    for (const QByteArray& junk : {QByteArray(), QByteArray("TWHT"), token.toBytes().left(10), token.toBytes() + "x",
                                   QByteArray(29, 'z')}) {
        SCOPED_TRACE(junk.toHex().toStdString());
        EXPECT_TRUE(PersistentHistoryToken::fromBytes(junk).isNull());
    }
    // A token from another store reads all of this one's history.
    const PersistentHistoryToken foreign(QUuid::createUuid(), token.transactionNumber());
    EXPECT_EQ(controller().historyAfter(foreign).value().size(), controller().historyAfter({}).value().size());
}

TEST_F(StoreTest, EverySaveAnnouncesARemoteChange)
{
    QList<PersistentHistoryToken> tokens;
    QObject receiver;
    // A direct connection runs the lambda inside the emit, so no event loop is needed before
    // tokens is checked. The receiver is declared after tokens and so destroyed first, which ends
    // the connection while the list still exists.
    QObject::connect(&controller(), &PersistenceController::storeRemoteChange, &receiver,
                     [&tokens](const PersistentHistoryToken& token) { tokens.append(token); }, Qt::DirectConnection);
    auto context = newContext();
    makeItem(*context, QStringLiteral("a"));
    ASSERT_TRUE(context->save().ok());
    ASSERT_TRUE(context->save().ok()); // nothing to write: no transaction, no signal
    // No save follows this call, yet a second token is expected, so creating the default list has
    // to write its own transaction.
    PasteList::getOrCreateDefaultAllList(*context);
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_EQ(tokens.at(1), controller().currentHistoryToken());
}

} // namespace
} // namespace tarnwick::testing
