/*
 * Checks that filtering items by SQL gives the same answer as filtering them in memory. One table
 * of items and one list of predicates feed the main test, which runs each predicate over unsaved
 * objects, over saved rows and through evaluate() on loaded objects, then demands equal sets of
 * IDs. Two smaller tests pin the edges: unknown key paths fail with an error, and column names and
 * bound values follow fixed rules.
 */
#include "StoreFixture.h"

#include "app/data/EntitySqlMapping.h"

namespace tarnwick::testing {
namespace {

// One row to store. For a null text or title the setter is not called, which is not the same as
// the empty strings of the last row: the cases must tell the two apart.
struct ItemSpec {
    const char* text;  // nullptr: not set
    const char* title; // nullptr: not set
    const char* app;   // bundle id of its application, nullptr: none
    bool inWorkList;
};

// A row's position sets its timestamp: the first gets 1000 ms, the tenth 10000. The date range
// case, from 3000 up to but not including 7000, therefore matches rows three to six, and inserting
// a row in the middle shifts that window.
const ItemSpec items[] = {
    {"Café au lait", nullptr, "org.example.Browser", false},
    {"CAFE LATTE", "Menu", "org.example.Editor", true},
    {"cafe", "100% sure", nullptr, false},
    {"50% off_sale", "a_b", "org.example.Browser", true},
    {"it's \"quoted\"", "back\\slash", nullptr, false},
    {"C:\\path\\to\\file", nullptr, "org.example.Editor", false},
    {nullptr, "only a title", nullptr, true},
    {"naïve résumé", "Ünïcödé", nullptr, false},
    {"'); DROP TABLE \"PasteItem\"; --", nullptr, nullptr, false},
    {"", "", nullptr, false},
};

// The name is also the key under which the unsaved answer is kept, so two cases with one name
// would overwrite each other and be compared with the wrong set.
struct PredicateCase {
    const char* name;
    Predicate predicate;
};

// Built twice, before and after the save, with the same list ID. That works because an object has
// its ID from creation and keeps it through the save.
QList<PredicateCase> cases(const ObjectID& workList)
{
    // The first flag ignores case, the second accents. With both, "cafe" finds "Café au lait";
    // with case alone, "café" finds that row but not "CAFE LATTE".
    const StringOptions cd{true, true};
    const StringOptions c{true, false};
    auto search = [cd](const QString& query) {
        return Predicate::any({Predicate::contains("text", query, cd), Predicate::contains("title", query, cd)});
    };
    return {
        {"folded search", search("cafe")},
        {"folded search with accent and case", search("CAFÉ")},
        {"case only keeps accents apart", Predicate::contains("text", "café", c)},
        {"exact contains", Predicate::contains("text", "Caf")},
        {"percent is a character", search("%")},
        {"underscore is a character", search("_")},
        {"percent inside text", search("0% o")},
        {"quote", search("'")},
        {"double quote", search("\"quoted\"")},
        {"backslash", search("\\")},
        {"backslash before a letter", search("\\p")},
        {"injection attempt", search("'); DROP TABLE \"PasteItem\"; --")},
        {"begins with", Predicate::beginsWith("text", "ca", c)},
        {"title not set", Predicate::equal("title", Value())},
        {"title set", Predicate::compare("title", CompareOp::NotEqual, Value())},
        {"negated search on a null title is false", Predicate::negate(Predicate::contains("title", "x", cd))},
        {"empty text equals empty", Predicate::equal("text", QStringLiteral(""))},
        {"application through the relationship", Predicate::equal("app.bundleID", QStringLiteral("org.example.Browser"))},
        {"no application", Predicate::equal("app", Value())},
        {"in the work list", Predicate::equal("list", QVariant::fromValue(workList))},
        {"list name through the relationship", Predicate::equal("list.name", QStringLiteral("Work"))},
        {"computed list name", Predicate::equal("listName", QStringLiteral(""))},
        {"in", Predicate::in("app.bundleID", {QStringLiteral("org.example.Editor"), Value()})},
        {"date range", Predicate::all({Predicate::compare("timestamp", CompareOp::GreaterOrEqual, QDateTime::fromMSecsSinceEpoch(3000, Qt::UTC)),
                                       Predicate::compare("timestamp", CompareOp::Less, QDateTime::fromMSecsSinceEpoch(7000, Qt::UTC))})},
        {"flag", Predicate::equal("removedFromAll", false)},
        {"nothing", Predicate::any({})},
    };
}

QSet<ObjectID> idsOf(const QList<ObjectID>& list)
{
    return QSet<ObjectID>(list.begin(), list.end());
}

TEST_F(StoreTest, CompiledFetchesAgreeWithInMemoryEvaluation)
{
    auto writer = newContext();
    PasteList* work = PasteList::create(*writer);
    work->setName(QStringLiteral("Work"));
    QHash<QString, Application*> apps;
    int n = 0;
    for (const ItemSpec& spec : items) {
        PasteItem* item = PasteItem::create(*writer);
        if (spec.text)
            item->setText(QString::fromUtf8(spec.text));
        if (spec.title)
            item->setTitle(QString::fromUtf8(spec.title));
        item->setTimestamp(QDateTime::fromMSecsSinceEpoch(1000 * ++n, Qt::UTC));
        if (spec.app) {
            const QString bundle = QString::fromUtf8(spec.app);
            if (!apps.contains(bundle)) {
                apps[bundle] = Application::create(*writer);
                apps[bundle]->setBundleID(bundle);
            }
            item->setApp(apps[bundle]);
        }
        if (spec.inWorkList)
            work->addItemsObject(item);
    }
    const ObjectID workID = work->objectID();
    // Unsaved, every answer comes from memory; saved, from SQL.
    QHash<QString, QSet<ObjectID>> inMemory;
    for (const PredicateCase& c : cases(workID)) {
        const auto fetched = writer->fetchObjectIDs(FetchRequest(EntityKind::PasteItem, c.predicate));
        ASSERT_TRUE(fetched.ok()) << c.name;
        inMemory.insert(QString::fromUtf8(c.name), idsOf(fetched.value()));
    }
    ASSERT_TRUE(writer->save().ok());

    auto reader = newContext();
    const auto all = reader->fetch<PasteItem>(PasteItem::fetchRequest());
    ASSERT_EQ(all.value().size(), std::size(items));
    for (const PredicateCase& c : cases(workID)) {
        SCOPED_TRACE(c.name);
        QSet<ObjectID> evaluated;
        for (PasteItem* item : all.value()) {
            // The reference answer: the lambda resolves each key path, relationships included, on
            // the loaded object, with no SQL filter involved.
            if (evaluate(c.predicate, [item](const QString& keyPath) { return item->valueForKeyPath(keyPath); }))
                evaluated.insert(item->objectID());
        }
        const auto fetched = reader->fetchObjectIDs(FetchRequest(EntityKind::PasteItem, c.predicate));
        ASSERT_TRUE(fetched.ok()) << fetched.error().message().toStdString();
        EXPECT_EQ(idsOf(fetched.value()), evaluated);
        EXPECT_EQ(inMemory.value(QString::fromUtf8(c.name)), evaluated);
        EXPECT_EQ(reader->count(FetchRequest(EntityKind::PasteItem, c.predicate)).value(), evaluated.size());
    }
    // Spot checks that the cases test something.
    auto count = [&](const Predicate& p) { return reader->count(FetchRequest(EntityKind::PasteItem, p)).value(); };
    const StringOptions cd{true, true};
    // Equal but empty sets would pass the loop above, hence the fixed numbers here. The three hits
    // are the first three rows, whose texts differ in case and accent; no title contains the word.
    EXPECT_EQ(count(Predicate::any({Predicate::contains("text", "cafe", cd), Predicate::contains("title", "cafe", cd)})), 3);
    // Only "50% off_sale" has the character in its text. Were it treated as a LIKE wildcard, every
    // row with a text would match.
    EXPECT_EQ(count(Predicate::contains("text", "%", cd)), 1);
    EXPECT_EQ(count(Predicate::contains("title", "\\", cd)), 1);
    EXPECT_EQ(count(Predicate()), int(std::size(items)));
}

TEST_F(StoreTest, UnknownKeyPathsAreErrorsNotQueries)
{
    auto context = newContext();
    // Three bad filter paths and one bad sort key. In the second, app is a real relationship and
    // only the step after it is unknown, so each step of a path has to be checked.
    for (const FetchRequest& request :
         {FetchRequest(EntityKind::PasteItem, Predicate::equal("nonsense", 1)),
          FetchRequest(EntityKind::PasteItem, Predicate::equal("app.nonsense", 1)),
          FetchRequest(EntityKind::PasteItem, Predicate::equal("text\" OR 1=1 --", 1)),
          FetchRequest(EntityKind::PasteItem, Predicate(), {SortDescriptor{"\"; DROP TABLE x", true}})}) {
        const auto fetched = context->fetch(request);
        ASSERT_FALSE(fetched.ok());
        EXPECT_EQ(fetched.error().code(), StoreError::Code::InvalidRequest);
    }
}

TEST(EntitySqlMappingTest, FoldedColumnsExistOnlyForTextAndTitle)
{
    const EntitySqlMapping& items = EntitySqlMapping::forKind(EntityKind::PasteItem);
    const StringOptions cd{true, true};
    const StringOptions c{true, false};
    // Text has different columns for the two foldings, and an empty name means that no column
    // serves the request. Ignoring accents but not case has none, nor do checksum or a list's name
    // with the options tried here.
    EXPECT_NE(items.columnFor("text", cd), items.columnFor("text", c));
    EXPECT_NE(items.columnFor("title", cd), items.columnFor("text", cd));
    EXPECT_FALSE(items.columnFor("title", c).isEmpty());
    EXPECT_TRUE(items.columnFor("checksum", cd).isEmpty());
    EXPECT_TRUE(items.columnFor("text", StringOptions{false, true}).isEmpty());
    EXPECT_TRUE(EntitySqlMapping::forKind(EntityKind::PasteList).columnFor("name", c).isEmpty());
    // Bound values take the stored form: a time becomes milliseconds since the epoch, an object ID
    // its row number alone.
    EXPECT_EQ(items.bindValue("timestamp", QDateTime::fromMSecsSinceEpoch(42, Qt::UTC)), QVariant(qint64(42)));
    EXPECT_EQ(items.bindValue("list", QVariant::fromValue(ObjectID(EntityKind::PasteList, 7))), QVariant(qint64(7)));
}

} // namespace
} // namespace tarnwick::testing
