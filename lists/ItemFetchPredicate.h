#pragma once

#include "app/data/ObjectID.h"
#include "app/data/Predicate.h"
#include "lists/Calendar.h"
#include "lists/FilterRule.h"

#include <QByteArray>
#include <QString>

namespace tarnwick {

// The condition part of a smart list: its conditions joined by AND (all) or
// OR (any); a condition whose date bound cannot be formed is left out, so
// "any" with nothing left matches no item and "all" every item. Date bounds
// are fixed from the calendar's now at the time of the call.
Predicate filterRulePredicate(const FilterRule& rule, const Calendar& calendar);

// Which items a list shows for a search text (used verbatim). listKind is
// what the list reports as its kind: 0 the "All" list (also for no list),
// 1 a normal list, anything else a smart list whose rule is read from
// filterRuleData (a null array: no rule). Never fails.
//
// A smart list whose rule is missing or cannot be read shows every item,
// narrowed only by the search; that is logged once per list and rule data,
// so it never happens unnoticed.
Predicate itemFetchPredicate(int listKind, const ObjectID& listID, const QByteArray& filterRuleData,
                             const QString& query);

} // namespace tarnwick
