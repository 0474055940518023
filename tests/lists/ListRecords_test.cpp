/*
 * Checks how a list's filter rule is written and read back, and what the built-in lists contain
 * when they are created. Rule data is compared byte for byte as JSON, and damaged data is read
 * back as no rule. The tests work in a temporary store's context, where changes stay pending until
 * the test saves the store. Old values are planted before a call, so that the checks can tell a
 * field that was touched from one that was left alone.
 */
#include "lists/ListRecords.h"

#include "QtPrinters.h"
#include "TemporaryStore.h"
#include "app/data/PasteList.h"
#include "platform/Logger.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;

namespace {

// A translation for one key, as an installed language would give it.
class OneTranslation final : public QTranslator {
public:
    // Only the pointer is kept, so the key has to outlive the translator; a string literal does.
    OneTranslation(const char* key, QString text) : m_key(key), m_text(std::move(text)) {}
    bool isEmpty() const override { return false; }
    // A null QString tells Qt that this translator has no entry, and the lookup goes on to other
    // translators or the source text. Other keys therefore stay untranslated while this one is
    // installed.
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        return qstrcmp(context, "Localizable") == 0 && qstrcmp(source, m_key) == 0 ? m_text : QString();
    }

private:
    const char* m_key;
    QString m_text;
};

// The slash in the text is deliberate: the encoder writes it as \/, which the byte comparison of
// the saved rule pins down.
FilterRule textRule(const QString& name)
{
    return FilterRule{name, ComposeType::any, {PredicateType::containText(QStringLiteral("a/b"))}};
}

} // namespace

TEST(ListRecords, SavingARuleRenamesTheListAndTouchesIt)
{
    test::TemporaryStore store;
    auto* list = store.context().insertNewObject<PasteList>();
    list->setListType(PasteList::SmartListType);
    list->setName(QStringLiteral("Old name"));
    list->setSynced(true);
    // Saved first, so that the later hasChanges() check can only be met by what saveFilterRule
    // does.
    store.save();

    // The bound lies one second back, so an update date stored without its fraction of a second
    // would still pass.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(saveFilterRule(*list, textRule(QStringLiteral("New name"))));
    EXPECT_EQ(list->name(), QStringLiteral("New name"));
    EXPECT_EQ(list->filterRuleData(), QByteArray(R"({"ruleName":"New name","composeType":0,"predicateTypes":[{"containText":"a\/b"}]})"));
    EXPECT_FALSE(list->synced());
    EXPECT_GE(list->updateDate(), before);
    EXPECT_TRUE(store.context().hasChanges()) << "saving the context is left to the caller";

    const auto back = getFilterRule(*list);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ruleName, QStringLiteral("New name"));
    // Only the conditions are compared here, which is why the rule built for comparison can have
    // an empty name.
    EXPECT_EQ(back->predicateTypes, textRule(QString()).predicateTypes);
}

TEST(ListRecords, ARuleThatCannotBeEncodedLeavesTheOldRule)
{
    test::TemporaryStore store;
    auto* list = store.context().insertNewObject<PasteList>();
    list->setName(QStringLiteral("Old"));
    list->setFilterRuleData(QByteArrayLiteral("old rule"));
    list->setSynced(true);
    // An invalid date is planted so that touching the list would show up as a valid one.
    list->setUpdateDate(QDateTime());
    store.save();

    // JSON has no way to write NaN, so this date makes the encoding fail.
    const FilterRule broken{QStringLiteral("Broken"), ComposeType::all,
                            {PredicateType::creationDate(CreationDateType::staticDate(std::nan("")))}};
    FilterRuleCoder::Error error;
    EXPECT_FALSE(saveFilterRule(*list, broken, &error));
    EXPECT_EQ(error.kind, FilterRuleCoder::Error::Kind::invalidValue);
    // The new name stays although the call returns false; rule data, synced flag and update date
    // keep their old values. A caller that gets false still has a renamed list in its context.
    EXPECT_EQ(list->name(), QStringLiteral("Broken"));
    EXPECT_EQ(list->filterRuleData(), QByteArrayLiteral("old rule"));
    EXPECT_TRUE(list->synced());
    EXPECT_FALSE(list->updateDate().isValid());
}

TEST(ListRecords, MissingOrUnreadableRulesReadAsNoneQuietly)
{
    test::TemporaryStore store;
    auto* list = store.context().insertNewObject<PasteList>();
    Logger::clearRecentEntries();
    // Four ways to have no usable rule: null data, empty data, an object without its keys, and a
    // complete rule whose single condition is an empty object.
    for (const QByteArray& data : {QByteArray(), QByteArrayLiteral(""), QByteArrayLiteral("{}"),
                                   QByteArrayLiteral(R"({"ruleName":"r","composeType":1,"predicateTypes":[{}]})")}) {
        SCOPED_TRACE(data.toStdString());
        list->setFilterRuleData(data);
        EXPECT_FALSE(getFilterRule(*list).has_value());
    }
    EXPECT_TRUE(Logger::recentEntries().isEmpty());
}

TEST(ListRecords, DefaultListsComeWithTheirRulesNamesAndPlaces)
{
    test::TemporaryStore store;
    ManagedObjectContext& context = store.context();
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The order has to match the expected table below, because the two are paired by index.
    const QList<PasteList*> created = {createDefaultImageList(context), createDefaultTextList(context),
                                       createDefaultLinkList(context), createDefaultTodayList(context),
                                       createPinList(context)};
    store.save();

    // The weights give an order different from the creation order: pin list 0, Today 1, Text 2,
    // Image 3, Link 4. The pin list is the one with list type 0 and no rule.
    const struct {
        const char* name;
        qint16 listType;
        qint16 style;
        qint16 weight;
        const char* rule;
    } expected[] = {
        {"Image", 1, 2, 3, R"({"ruleName":"Image","composeType":1,"predicateTypes":[{"uniformType":"public.image"}]})"},
        {"Text", 1, 0, 2, R"({"ruleName":"Text","composeType":1,"predicateTypes":[{"uniformType":"public.text"}]})"},
        {"Link", 1, 1, 4, R"({"ruleName":"Link","composeType":1,"predicateTypes":[{"uniformType":"public.url"}]})"},
        {"Today", 1, 1, 1, R"({"ruleName":"Today","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"today"}}]})"},
        {"\U0001F4CC", 0, 1, 0, nullptr},
    };
    // The lists are looked up by ID in a second context, so the checks depend on the save above
    // and not on the objects in created.
    auto reader = store.freshContext();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].name);
        const PasteList* list = reader->existingObject<PasteList>(created[i]->objectID());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->name(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(list->listType(), expected[i].listType);
        EXPECT_EQ(list->listStyle(), expected[i].style);
        EXPECT_EQ(list->sortWeight(), expected[i].weight);
        // QByteArray compares null and empty as equal, so this accepts either for the pin list.
        EXPECT_EQ(list->filterRuleData(), expected[i].rule ? QByteArray(expected[i].rule) : QByteArray());
        EXPECT_FALSE(list->synced());
        EXPECT_GE(list->updateDate(), before);
    }
}

TEST(ListRecords, DefaultListNamesAreLocalisedButRuleNamesAreNot)
{
    OneTranslation german("common.link", QString::fromUtf8("Verknüpfung"));
    QCoreApplication::installTranslator(&german);
    test::TemporaryStore store;
    PasteList* link = createDefaultLinkList(store.context());
    // The name was looked up during creation, so removing the translator now does not affect the
    // checks. It must be removed before it goes out of scope, as Qt keeps a pointer to it.
    QCoreApplication::removeTranslator(&german);

    EXPECT_EQ(link->name(), QString::fromUtf8("Verknüpfung"));
    const auto rule = getFilterRule(*link);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->ruleName, QStringLiteral("Link"));
    // Even an unchanged rule renames the list when saved: the localised name gives way to the
    // rule's own name, "Link".
    ASSERT_TRUE(saveFilterRule(*link, *rule));
    EXPECT_EQ(link->name(), QStringLiteral("Link"));
}
