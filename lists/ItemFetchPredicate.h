#pragma once

#include "app/data/ObjectID.h"
#include "app/data/PasteList.h"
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

// Which items a list shows for a search text (used verbatim), from what the
// list reports: its kind (All also stands for no list), its id and, for a
// smart list, its rule data (a null array: no rule). Never fails.
//
// A smart list whose rule is missing or cannot be read shows every item,
// narrowed only by the search; that is logged once per list and rule data,
// so it never happens unnoticed.
Predicate itemFetchPredicate(PasteListType listKind, const ObjectID& listID, const QByteArray& filterRuleData,
                             const QString& query);

// The same for a list (nullptr: no list selected, which reads as "All"),
// on the thread of the list's context.
Predicate itemFetchPredicate(const PasteList* list, const QString& query);

} // namespace tarnwick
