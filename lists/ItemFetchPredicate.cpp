/*
 * Turns a list and a search text into the predicate that fetches its items. itemFetchPredicate
 * picks the conditions by list kind; for a smart list it decodes the stored rule, hands it to
 * filterRulePredicate and joins the result with the search by AND. datePredicate converts a date
 * condition into timestamp bounds. A rule that cannot be read adds no condition and is logged
 * through firstReport, whose mutex-guarded set is the only state kept between calls besides the
 * logger.
 */
#include "lists/ItemFetchPredicate.h"

#include "lists/FilterRuleCoder.h"
#include "platform/Logger.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QSet>

namespace tarnwick {

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("ItemFetchPredicate"));
    return log;
}

// True the first time a list is seen with this rule data in this process.
bool firstReport(const ObjectID& listID, const QByteArray& data)
{
    static QMutex mutex;
    static QSet<QByteArray> seen;
    // Null and empty data hash alike, so the marker at the end keeps them apart. A rule that
    // changes but still cannot be read gets a new key and is logged again.
    const QByteArray key = listID.toText().toUtf8() + '\n'
        + QCryptographicHash::hash(data, QCryptographicHash::Sha1) + (data.isNull() ? "null" : "");
    const QMutexLocker lock(&mutex);
    if (seen.contains(key))
        return false;
    seen.insert(key);
    return true;
}

Predicate timestampFrom(const QDateTime& start)
{
    return Predicate::compare(QStringLiteral("timestamp"), CompareOp::GreaterOrEqual, start);
}

Predicate timestampBetween(const QDateTime& start, const QDateTime& end)
{
    // Both ends are included, so an item stamped exactly at midnight falls in yesterday as well as
    // in today.
    return Predicate::all({timestampFrom(start),
                           Predicate::compare(QStringLiteral("timestamp"), CompareOp::LessOrEqual, end)});
}

std::optional<Predicate> datePredicate(const CreationDateType& date, const Calendar& calendar, const QDateTime& now)
{
    if (date.kind() == CreationDateType::Case::staticDate) {
        const QDateTime instant = date.staticInstant();
        if (!instant.isValid())
            return std::nullopt;
        // A static date stands for its whole day: an instant at 14:30 gives bounds from the start
        // of that day to the start of the next. The end is found by adding a calendar day, since a
        // day may last 23 or 25 hours when the clocks change.
        const QDateTime start = calendar.startOfDay(instant);
        const auto end = calendar.dateByAdding(CalendarComponent::day, 1, start);
        if (!start.isValid() || !end)
            return std::nullopt;
        return timestampBetween(start, *end);
    }
    const QDateTime startOfToday = calendar.startOfDay(now);
    switch (date.period()) {
    case DynamicDateType::today:
        return timestampFrom(startOfToday);
    case DynamicDateType::yesterday:
        // A fixed day's length back, not a calendar day.
    {
        // 86400 seconds are 24 hours, so after a 25-hour day the range starts one hour after that
        // day began.
        const auto start = calendar.dateByAdding(CalendarComponent::second, -86400, startOfToday);
        return start ? std::optional<Predicate>(timestampBetween(*start, startOfToday)) : std::nullopt;
    }
    case DynamicDateType::thisWeek: {
        const auto monday = calendar.startOfISOWeek(now);
        return monday ? std::optional<Predicate>(timestampFrom(*monday)) : std::nullopt;
    }
    case DynamicDateType::thisMonth:
        // Month and year starts take no instant and come from the calendar's own now, so the
        // calendar passed in must be the frozen one for them to agree with the now argument.
        return timestampFrom(calendar.startOfCurrentMonth());
    case DynamicDateType::thisYear:
        return timestampFrom(calendar.startOfCurrentYear());
    }
    return std::nullopt;
}

} // namespace

Predicate filterRulePredicate(const FilterRule& rule, const Calendar& calendar)
{
    // Every bound from one reading of now.
    const Calendar fixed = calendar.frozen();
    const QDateTime now = fixed.now();

    QList<Predicate> conditions;
    for (const PredicateType& condition : rule.predicateTypes) {
        switch (condition.kind()) {
        case PredicateType::CodingKeys::appBundleID:
            conditions.append(Predicate::equal(QStringLiteral("appBundleID"), condition.text()));
            break;
        case PredicateType::CodingKeys::uniformType:
            // Either of the item's two type fields may match. This inner OR holds even when the
            // rule joins its conditions by AND.
            conditions.append(Predicate::any({Predicate::equal(QStringLiteral("baseUniformType"), condition.text()),
                                              Predicate::equal(QStringLiteral("secondaryUniformType"), condition.text())}));
            break;
        case PredicateType::CodingKeys::containText:
            conditions.append(Predicate::contains(QStringLiteral("text"), condition.text(), StringOptions{true, false}));
            break;
        case PredicateType::CodingKeys::creationDate:
            if (auto date = datePredicate(condition.date(), fixed, now))
                conditions.append(*date);
            break;
        }
    }
    return rule.composeType == ComposeType::all ? Predicate::all(conditions) : Predicate::any(conditions);
}

Predicate itemFetchPredicate(PasteListType listKind, const ObjectID& listID, const QByteArray& filterRuleData,
                             const QString& query)
{
    QList<Predicate> parts;
    std::optional<Predicate> rulePart;
    if (listKind == PasteListType::All) {
        // A search in "All" also finds the items hidden from it.
        if (query.isEmpty())
            parts.append(Predicate::equal(QStringLiteral("removedFromAll"), false));
    } else if (listKind == PasteListType::Normal) {
        parts.append(Predicate::equal(QStringLiteral("list"), QVariant::fromValue(listID)));
    } else if (filterRuleData.isNull()) {
        if (firstReport(listID, filterRuleData))
            logger().error("Smart list %{public}s has no rule; it shows every item", {listID.toText()});
    } else {
        FilterRuleCoder::Error error;
        if (const auto rule = FilterRuleCoder::decode(filterRuleData, &error)) {
            rulePart = filterRulePredicate(*rule, Calendar::current());
        } else if (firstReport(listID, filterRuleData)) {
            logger().error("Rule of smart list %{public}s cannot be read (%{public}s at %{public}s); it shows every item",
                           {listID.toText(), error.debugDescription, error.codingPath.join(QLatin1Char('.'))});
        }
    }
    if (!query.isEmpty()) {
        const StringOptions folded{true, true};
        parts.append(Predicate::any({Predicate::contains(QStringLiteral("text"), query, folded),
                                     Predicate::contains(QStringLiteral("title"), query, folded)}));
    }
    // rulePart is still empty when the list is not a smart one or its rule was missing or
    // unreadable; then just the list condition and the search remain.
    if (rulePart)
        parts.append(*rulePart);
    // With no parts at all, as for a smart list without a rule and an empty search, this matches
    // every item.
    return Predicate::all(parts);
}

Predicate itemFetchPredicate(const PasteList* list, const QString& query)
{
    // The All branch reads neither the id nor the rule data, so empty ones are enough here.
    if (!list)
        return itemFetchPredicate(PasteListType::All, ObjectID(), QByteArray(), query);
    return itemFetchPredicate(list->getPasteListType(), list->objectID(), list->filterRuleData(), query);
}

} // namespace tarnwick
