/*
 * Tests which items a list and a search text select. History stores a set of items and runs each
 * predicate twice, as a store query and by evaluation in memory, and expects the same result from
 * both. In the table tests a Case joins a Selection, which listFor turns into a PasteList or null,
 * with a query and the expected names, and runCases takes each one through itemFetchPredicate.
 * Periods such as today depend on the current time, so a FixedClock has to be in place before a
 * predicate is built.
 */
#include "lists/ItemFetchPredicate.h"

#include "FixedClock.h"
#include "QtPrinters.h"
#include "TemporaryStore.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteList.h"
#include "lists/FilterRuleCoder.h"
#include "platform/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnwick;
using tarnwick::test::at;
using tarnwick::test::FixedClock;

namespace {

// Used for the timestamps and the clock alike, so that both agree on where a day begins. The last
// test relies on this zone changing its clocks twice a year.
const char* const kZone = "Europe/Berlin";

// Rows are written as positional aggregates, so reordering these fields would shift values in
// standardItems and in the last test. A timestamp left out is an invalid QDateTime and stands for
// an item without a time.
struct Item {
    const char* name;
    const char* text = nullptr;
    const char* title = nullptr;
    const char* app = nullptr;
    const char* base = nullptr;
    const char* secondary = nullptr;
    QDateTime timestamp;
    bool removedFromAll = false;
    int list = 0; // 0: none, else the row of a normal list
};

// The items stored in a store of their own (the name kept as checksum), and
// the normal lists 1 and 2 they may be in.
class History {
public:
    // Saves the lists first, as items find theirs through the recorded object IDs, then the items.
    explicit History(const QList<Item>& items)
    {
        ManagedObjectContext& context = m_store.context();
        for (int row = 1; row <= 2; ++row) {
            auto* list = context.insertNewObject<PasteList>();
            list->setListType(PasteList::NormalListType);
            list->setName(QStringLiteral("list %1").arg(row));
            m_lists.append(list->objectID());
        }
        m_store.save();
        for (const Item& item : items) {
            auto* stored = context.insertNewObject<PasteItem>();
            stored->setChecksum(QString::fromUtf8(item.name));
            // An unset field becomes a null QString, not an empty text.
            auto text = [](const char* t) { return t ? QString::fromUtf8(t) : QString(); };
            stored->setText(text(item.text));
            stored->setTitle(text(item.title));
            stored->setAppBundleID(text(item.app));
            stored->setBaseUniformType(text(item.base));
            stored->setSecondaryUniformType(text(item.secondary));
            stored->setTimestamp(item.timestamp);
            stored->setRemovedFromAll(item.removedFromAll);
            if (item.list)
                stored->setList(context.existingObject<PasteList>(m_lists.at(item.list - 1)));
        }
        m_store.save();
        // Opened after the last save, so the checks work on what was stored and not on the objects
        // inserted above.
        m_reader = m_store.freshContext();
    }

    ManagedObjectContext& context() { return *m_reader; }
    // row is 1 or 2, as in Item::list. The list comes from the same context that matching fetches
    // from.
    PasteList* list(int row) { return m_reader->existingObject<PasteList>(m_lists.at(row - 1)); }

    // Names of the matching items, sorted, space-separated: fetched through
    // the store's query, after checking that evaluation in memory agrees.
    QString matching(const Predicate& predicate)
    {
        const auto fetched = m_reader->fetch<PasteItem>(FetchRequest(PasteItem::Kind, predicate));
        // gtest evaluates the streamed message only when the check fails, so error() isn't called
        // on a successful fetch.
        EXPECT_TRUE(fetched.ok()) << fetched.error().message().toStdString();
        QStringList viaStore;
        for (const PasteItem* item : fetched.valueOr({}))
            viaStore.append(item->checksum());
        viaStore.sort();

        QStringList inMemory;
        // Fetches all items without a predicate and filters them here, with each key path looked
        // up on the item itself.
        for (const PasteItem* item : m_reader->fetch<PasteItem>(FetchRequest(PasteItem::Kind)).valueOr({})) {
            if (evaluate(predicate, [&](const QString& key) { return item->valueForKeyPath(key); }))
                inMemory.append(item->checksum());
        }
        inMemory.sort();
        // A difference means that the store's query and the evaluator read the same predicate
        // differently, for instance in how they treat letter case, accents or null. The store's
        // result is returned either way.
        EXPECT_EQ(viaStore, inMemory) << predicate.description().toStdString();
        return viaStore.join(QLatin1Char(' '));
    }

private:
    // Declared before m_reader: members are destroyed in reverse order, so the reading context
    // goes before its store.
    test::TemporaryStore m_store;
    QList<ObjectID> m_lists;
    std::unique_ptr<ManagedObjectContext> m_reader;
};

// Brings expected names into the form matching returns, so the tables can list them in a readable
// order. An empty string stays empty, because SkipEmptyParts drops the one empty piece that split
// would yield.
QString sorted(const char* names)
{
    QStringList list = QString::fromUtf8(names).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    list.sort();
    return list.join(QLatin1Char(' '));
}

// Uses the encoder itself, so smart lists in the tests hold data in the form that decode reads.
QByteArray ruleData(ComposeType compose, QList<PredicateType> conditions)
{
    return FilterRuleCoder::encode(FilterRule{QStringLiteral("rule"), compose, std::move(conditions)}).value();
}

PredicateType dynamic(DynamicDateType period)
{
    return PredicateType::creationDate(CreationDateType::dynamicDate(period));
}

enum class Kind { none, all, normal, smart };

// listFor reads only the field that belongs to the kind.
struct Selection {
    Kind kind;
    int row = 0;       // normal: which list
    QByteArray data;   // smart: the rule data
};

const Selection kAll{Kind::all, 0, {}};
const Selection kNoList{Kind::none, 0, {}};
Selection normal(int row) { return Selection{Kind::normal, row, {}}; }
Selection smart(QByteArray data) { return Selection{Kind::smart, 0, std::move(data)}; }

// The list a selection stands for; smart lists are made afresh, unsaved.
PasteList* listFor(History& history, const Selection& selection)
{
    // Without a default label a compiler can warn when a new Kind isn't handled; the return after
    // the switch covers values outside the enum.
    switch (selection.kind) {
    case Kind::none: return nullptr;
    case Kind::all: return PasteList::getOrCreateDefaultAllList(history.context());
    case Kind::normal: return history.list(selection.row);
    case Kind::smart: {
        // Each call adds another list to the reading context. That doesn't disturb the results, as
        // matching fetches PasteItem objects only.
        auto* list = history.context().insertNewObject<PasteList>();
        list->setListType(PasteList::SmartListType);
        list->setFilterRuleData(selection.data);
        return list;
    }
    }
    return nullptr;
}

// expected holds names in any order, separated by spaces; an empty string means that no item may
// match.
struct Case {
    const char* name;
    Selection list;
    QString query;
    const char* expected;
};

void runCases(History& history, const QList<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Predicate predicate = itemFetchPredicate(listFor(history, c.list), c.query);
        EXPECT_EQ(history.matching(predicate), sorted(c.expected)) << predicate.description().toStdString();
    }
}

// The times sit on or one second beside the limits for a clock at 19 May 2024, 15:00. "midnight"
// opens today, and "late" is one second before yesterday. "titled" opens the week on Monday 13
// May, with "url" one second earlier; "url2" opens the month, with "april" one second earlier.
// "symbols" opens the year, and "spaces" lies in the last hour of 2023. "decoy" would be found by
// a search for % or _ if either worked as a wildcard.
QList<Item> standardItems()
{
    auto t = [](int mo, int d, int h = 0, int mi = 0, int s = 0) { return at(kZone, 2024, mo, d, h, mi, s); };
    return {
        {"plain", "Hello World", nullptr, "org.gnome.TextEditor", "public.utf8-plain-text", nullptr, t(5, 19, 14)},
        {"midnight", "Midnight", nullptr, nullptr, nullptr, nullptr, t(5, 19)},
        {"accent", "Crème brûlée", "Dessert", "org.mozilla.firefox", nullptr, nullptr, t(5, 18, 12)},
        {"yday0", "early", nullptr, nullptr, nullptr, nullptr, t(5, 18)},
        {"late", "late", nullptr, nullptr, nullptr, nullptr, t(5, 17, 23, 59, 59)},
        {"titled", nullptr, "CAFÉ menu", nullptr, "public.image", "public.png", t(5, 13)},
        {"url", "https://example.com/a_b", nullptr, nullptr, "public.url", nullptr, t(5, 12, 23, 59, 59)},
        {"url2", "see example", nullptr, nullptr, "public.utf8-plain-text", "public.url", t(5, 1)},
        {"april", "listed", nullptr, nullptr, nullptr, nullptr, t(4, 30, 23, 59, 59), false, 1},
        {"hidden", "hidden note", nullptr, nullptr, nullptr, nullptr, t(5, 10, 9), true, 1},
        {"other", "other list", nullptr, nullptr, nullptr, nullptr, t(3, 3), false, 2},
        {"symbols", "100% a_b 'q' \"d\" \\x", nullptr, nullptr, nullptr, nullptr, t(1, 1)},
        {"decoy", "100X aXb q d x", nullptr, nullptr, nullptr, nullptr, t(2, 1)},
        {"spaces", "a   b", nullptr, nullptr, nullptr, nullptr, at(kZone, 2023, 12, 31, 23)},
        {"nostamp", "no time", nullptr, nullptr, nullptr, nullptr, QDateTime()},
        {"may3", "m3", nullptr, nullptr, nullptr, nullptr, t(5, 3)},
        {"may4", "m4", nullptr, nullptr, nullptr, nullptr, t(5, 4)},
        {"may4late", "m4l", nullptr, nullptr, nullptr, nullptr, t(5, 4, 0, 0, 1)},
        {"may2", "m2", nullptr, nullptr, nullptr, nullptr, t(5, 2, 23, 59, 59)},
    };
}

// Must name each item of standardItems, so a new item has to be added here too. The next constant
// leaves out "hidden", the one item with removedFromAll set.
const char* const kEverything =
    "plain midnight accent yday0 late titled url url2 april hidden other symbols decoy spaces nostamp may3 may4 may4late may2";
const char* const kAllButHidden =
    "plain midnight accent yday0 late titled url url2 april other symbols decoy spaces nostamp may3 may4 may4late may2";

} // namespace

TEST(ItemFetchPredicate, ListsAndSearches)
{
    FixedClock clock(at(kZone, 2024, 5, 19, 15), QTimeZone(kZone)); // a Sunday
    History history(standardItems());
    // Without a search, All and no list leave out items removed from All, but a search in All
    // finds them; a normal list shows them either way. Searching folds case and accents and covers
    // both text and title, so "cafe" finds "CAFÉ menu". The query isn't trimmed: three spaces find
    // only "a   b".
    runCases(history, {
        {"All", kAll, QString(), kAllButHidden},
        {"no list", kNoList, QString(), kAllButHidden},
        {"All, one letter in any case or accent, hidden items too", kAll, QStringLiteral("E"),
         "plain accent yday0 late titled url url2 april hidden other nostamp"},
        {"title folded", kAll, QStringLiteral("cafe"), "titled"},
        {"text folded", kAll, QStringLiteral("CREME BRULEE"), "accent"},
        {"three spaces are a search", kAll, QStringLiteral("   "), "spaces"},
        {"normal list", normal(1), QString(), "april hidden"},
        {"normal list with a search", normal(1), QStringLiteral("HIDDÉN"), "hidden"},
        {"other normal list", normal(2), QString(), "other"},
        {"literal search text", kAll, QStringLiteral("100% a_b 'q' \"d\" \\x"), "symbols"},
        {"percent", kAll, QStringLiteral("%"), "symbols"},
        {"underscore", kAll, QStringLiteral("_"), "symbols url"},
        {"backslash", kAll, QStringLiteral("\\"), "symbols"},
        {"quotes", kAll, QStringLiteral("'q' \""), "symbols"},
    });
}

TEST(ItemFetchPredicate, SmartListRules)
{
    FixedClock clock(at(kZone, 2024, 5, 19, 15), QTimeZone(kZone)); // a Sunday
    // The time of day has no effect: 15:30 gives a window from 3 May 00:00 to 4 May 00:00 with
    // both ends included. So "may3" and "may4" match, while "may2", one second before it, and
    // "may4late", one second after it, don't.
    const QDateTime may3 = at(kZone, 2024, 5, 3, 15, 30);
    auto staticDay = [](const QDateTime& d) { return PredicateType::creationDate(CreationDateType::staticDate(d)); };
    // So many seconds lie far outside what a QDateTime can hold, so the condition is dropped. The
    // rule is then left without conditions, which matches nothing under any and everything under
    // all.
    const PredicateType unformable = PredicateType::creationDate(CreationDateType::staticDate(1e300));
    History history(standardItems());
    // Condition text is stricter than search text: it ignores case but not accents, and it looks
    // at the text only. "CRÈME" therefore finds "Crème brûlée", while "creme" and the title word
    // "dessert" find nothing. Uniform types are compared as plain identifiers, so "public.text"
    // doesn't cover "public.utf8-plain-text". Yesterday includes both of its ends, so "midnight"
    // belongs to today and to yesterday.
    runCases(history, {
        {"all without conditions: every item, hidden too", smart(ruleData(ComposeType::all, {})), QString(), kEverything},
        {"any without conditions: none", smart(ruleData(ComposeType::any, {})), QString(), ""},
        {"any of an application and a text, case-insensitive",
         smart(ruleData(ComposeType::any, {PredicateType::appBundleID(QStringLiteral("org.gnome.TextEditor")),
                                           PredicateType::containText(QStringLiteral("CRÈME"))})),
         QString(), "plain accent"},
        {"condition text is accent-sensitive", smart(ruleData(ComposeType::any, {PredicateType::containText(QStringLiteral("creme"))})),
         QString(), ""},
        {"condition text is not searched in titles", smart(ruleData(ComposeType::all, {PredicateType::containText(QStringLiteral("dessert"))})),
         QString(), ""},
        {"condition text literal", smart(ruleData(ComposeType::all, {PredicateType::containText(QStringLiteral("a_b"))})),
         QString(), "symbols url"},
        {"all of two conditions", smart(ruleData(ComposeType::all, {PredicateType::containText(QStringLiteral("e")), dynamic(DynamicDateType::today)})),
         QString(), "plain"},
        {"uniform type, base or secondary", smart(ruleData(ComposeType::all, {PredicateType::uniformType(QStringLiteral("public.url"))})),
         QString(), "url url2"},
        {"uniform type, no conformance", smart(ruleData(ComposeType::all, {PredicateType::uniformType(QStringLiteral("public.text"))})),
         QString(), ""},
        {"secondary type", smart(ruleData(ComposeType::all, {PredicateType::uniformType(QStringLiteral("public.png"))})),
         QString(), "titled"},
        {"today", smart(ruleData(ComposeType::all, {dynamic(DynamicDateType::today)})), QString(), "plain midnight"},
        {"yesterday, both ends inclusive", smart(ruleData(ComposeType::all, {dynamic(DynamicDateType::yesterday)})), QString(),
         "midnight accent yday0"},
        {"this week from Monday on a Sunday", smart(ruleData(ComposeType::all, {dynamic(DynamicDateType::thisWeek)})), QString(),
         "plain midnight accent yday0 late titled"},
        {"this month", smart(ruleData(ComposeType::all, {dynamic(DynamicDateType::thisMonth)})), QString(),
         "plain midnight accent yday0 late titled url url2 hidden may3 may4 may4late may2"},
        {"this year", smart(ruleData(ComposeType::all, {dynamic(DynamicDateType::thisYear)})), QString(),
         "plain midnight accent yday0 late titled url url2 april hidden other symbols decoy may3 may4 may4late may2"},
        {"a chosen day, through the next midnight", smart(ruleData(ComposeType::all, {staticDay(may3)})), QString(), "may3 may4"},
        {"a date that cannot be formed is left out of any", smart(ruleData(ComposeType::any, {unformable})), QString(), ""},
        {"a date that cannot be formed is left out of all", smart(ruleData(ComposeType::all, {unformable})), QString(), kEverything},
        {"rule and search together", smart(ruleData(ComposeType::all, {PredicateType::uniformType(QStringLiteral("public.url"))})),
         QStringLiteral("SEE"), "url2"},
        {"a search in a smart list finds hidden items", smart(ruleData(ComposeType::all, {dynamic(DynamicDateType::thisMonth)})),
         QStringLiteral("hidden"), "hidden"},
    });
}

TEST(ItemFetchPredicate, SmartListWithoutReadableRuleShowsEverythingAndSaysSo)
{
    FixedClock clock(at(kZone, 2024, 5, 19, 15), QTimeZone(kZone));
    History history(standardItems());
    // In each row the data gives no rule, and the list then shows all items, "hidden" among them,
    // instead of none.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"no rule data", QByteArray()},
        {"not JSON", QByteArrayLiteral("not a rule")},
        {"condition without a known key", QByteArrayLiteral(R"({"ruleName":"r","composeType":1,"predicateTypes":[{}]})")},
        {"empty bytes", QByteArrayLiteral("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries from earlier rows would otherwise still be in the log that is counted below.
        Logger::clearRecentEntries();
        // One list serves the whole row, because reports are counted per list and a new list would
        // have an object ID of its own.
        PasteList* list = listFor(history, smart(c.data));
        // Two rounds of two predicates make four readings of the same bad data, of which just one
        // may be reported.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(history.matching(itemFetchPredicate(list, QString())), sorted(kEverything));
            // A search still narrows the fallback: "ÉARLY" folds to "early", the text of "yday0".
            EXPECT_EQ(history.matching(itemFetchPredicate(list, QStringLiteral("ÉARLY"))), sorted("yday0"));
        }
        int reports = 0;
        for (const LogEntry& entry : Logger::recentEntries()) {
            // Category and object ID together keep unrelated log messages out of the count.
            if (entry.category == QLatin1String("ItemFetchPredicate") && entry.message.contains(list->objectID().toText())) {
                EXPECT_EQ(entry.level, LogLevel::Error);
                ++reports;
            }
        }
        EXPECT_EQ(reports, 1) << "reported once per list and rule";
    }
}

TEST(ItemFetchPredicate, YesterdayIsAFixedDayBeforeMidnight)
{
    auto item = [](const char* name, const QDateTime& when) { return Item{name, name, nullptr, nullptr, nullptr, nullptr, when}; };
    // Yesterday's window starts 24 hours before today's midnight, whatever the length of the day.
    // 31 March had 23 hours, so seen from 1 April the window starts on 30 March at 23:00:
    // "spring_from" is in, "spring_before" is out by one second. 27 October had 25 hours, so seen
    // from 28 October it starts on the 27th at 01:00 and misses "autumn_midnight".
    History history({
        // around the start of yesterday's window after clocks went forward (30/31 March)
        item("spring_before", at(kZone, 2024, 3, 30, 22, 59, 59)),
        item("spring_from", at(kZone, 2024, 3, 30, 23)),
        item("spring_midnight", at(kZone, 2024, 3, 31)),
        // and after they went back (27 October): the window begins at 01:00
        item("autumn_midnight", at(kZone, 2024, 10, 27)),
        item("autumn_before", at(kZone, 2024, 10, 27, 0, 59, 59)),
        item("autumn_from", at(kZone, 2024, 10, 27, 1)),
        item("autumn_end", at(kZone, 2024, 10, 28)),
    });
    const QByteArray yesterday = ruleData(ComposeType::all, {dynamic(DynamicDateType::yesterday)});
    // Today, by contrast, runs from one local midnight to the next, 25 hours on 27 October.
    // Counting 24 hours would end it at 23:00 and lose "autumn_end", which lies exactly on the
    // closing midnight.
    const QByteArray today = ruleData(ComposeType::all, {dynamic(DynamicDateType::today)});
    const struct {
        const char* name;
        QDateTime now;
        QByteArray rule;
        const char* expected;
    } cases[] = {
        {"day after clocks went forward", at(kZone, 2024, 4, 1, 10), yesterday, "spring_from spring_midnight"},
        {"day after clocks went back", at(kZone, 2024, 10, 28, 10), yesterday, "autumn_from autumn_end"},
        {"on the day clocks went back", at(kZone, 2024, 10, 27, 23, 30), today, "autumn_midnight autumn_before autumn_from autumn_end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so each row's clock is gone before the next one is set. The stored
        // items stay the same; only the time from which they are seen changes.
        FixedClock clock(c.now, QTimeZone(kZone));
        EXPECT_EQ(history.matching(itemFetchPredicate(listFor(history, smart(c.rule)), QString())), sorted(c.expected));
    }
}
