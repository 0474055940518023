/*
 * Creates the built-in lists and moves filter rules between their struct form and the bytes stored
 * in a list. The four smart lists share createDefaultList, which fills a new record from a
 * DefaultList entry and encodes its single condition; the pin list is built directly and is given
 * no rule. Nothing here looks for existing lists or saves, so calling a creator twice inserts two
 * records.
 */
#include "lists/ListRecords.h"

#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteList.h"

#include <QCoreApplication>

namespace tarnwick {

namespace {

// The program's text for a key: a translation when one is installed, else
// the English text that the key stands for.
QString localizedString(const char* key, const char* english)
{
    // translate returns the key itself when it finds no translation, which is how a missing one is
    // recognised.
    const QString translated = QCoreApplication::translate("Localizable", key);
    return translated == QLatin1String(key) ? QString::fromUtf8(english) : translated;
}

struct DefaultList {
    const char* nameKey;
    const char* englishName;
    qint16 listStyle;
    qint16 sortWeight;
    const char* ruleName;
    PredicateType condition;
};

PasteList* createDefaultList(ManagedObjectContext& context, const DefaultList& entry)
{
    const QString name = localizedString(entry.nameKey, entry.englishName);
    auto* list = context.insertNewObject<PasteList>();
    list->setListType(PasteList::SmartListType);
    list->setName(name);
    list->setListStyle(entry.listStyle);
    const FilterRule rule{QString::fromUtf8(entry.ruleName), ComposeType::all, {entry.condition}};
    // A fixed rule without dates always encodes.
    list->setFilterRuleData(FilterRuleCoder::encode(rule).value_or(QByteArray()));
    list->setSortWeight(entry.sortWeight);
    list->markChangedForSync();
    return list;
}

} // namespace

bool saveFilterRule(PasteList& list, const FilterRule& rule, FilterRuleCoder::Error* error)
{
    list.setName(rule.ruleName);
    const auto bytes = FilterRuleCoder::encode(rule, error);
    if (!bytes)
        return false;
    // Reached only with a complete encoding, so the stored rule is replaced as a whole or not at
    // all.
    list.setFilterRuleData(*bytes);
    list.markChangedForSync();
    return true;
}

std::optional<FilterRule> getFilterRule(const PasteList& list)
{
    const QByteArray data = list.filterRuleData();
    // Only null data means that no rule was stored. Empty but non-null data goes to the decoder,
    // which refuses it as invalid JSON, so the caller gets no rule either way.
    if (data.isNull())
        return std::nullopt;
    return FilterRuleCoder::decode(data);
}

PasteList* createDefaultImageList(ManagedObjectContext& context)
{
    return createDefaultList(context, {"common.image", "Image", 2, 3, "Image",
                                       PredicateType::uniformType(QStringLiteral("public.image"))});
}

PasteList* createDefaultTextList(ManagedObjectContext& context)
{
    return createDefaultList(context, {"common.text", "Text", 0, 2, "Text",
                                       PredicateType::uniformType(QStringLiteral("public.text"))});
}

PasteList* createDefaultLinkList(ManagedObjectContext& context)
{
    return createDefaultList(context, {"common.link", "Link", 1, 4, "Link",
                                       PredicateType::uniformType(QStringLiteral("public.url"))});
}

PasteList* createDefaultTodayList(ManagedObjectContext& context)
{
    // The rule stores the period and not a date, so the list follows the current day each time its
    // predicate is built.
    return createDefaultList(context, {"common.today", "Today", 1, 1, "Today",
                                       PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::today))});
}

PasteList* createPinList(ManagedObjectContext& context)
{
    auto* list = context.insertNewObject<PasteList>();
    list->setListType(PasteList::NormalListType);
    list->setListStyle(1);
    // The seeded lists use the weights 0 to 4 once each: 0 here, then Today 1, Text 2, Image 3 and
    // Link 4.
    list->setSortWeight(0);
    list->setName(QString::fromUtf8("\U0001F4CC"));
    list->markChangedForSync();
    return list;
}

} // namespace tarnwick
