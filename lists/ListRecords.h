#pragma once

#include "lists/FilterRule.h"
#include "lists/FilterRuleCoder.h"

#include <optional>

namespace tarnwick {

class ManagedObjectContext;
class PasteList;

// Stores the rule in the list and renames the list after it, then touches
// the list for sync; does not save and does not check names for clashes.
// When the rule cannot be encoded the list keeps the new name but its old
// rule data, is not touched, and false is returned with the error.
bool saveFilterRule(PasteList& list, const FilterRule& rule, FilterRuleCoder::Error* error = nullptr);

// The list's rule; none when it has no rule data or the data does not
// decode (quietly: the editor then starts afresh).
std::optional<FilterRule> getFilterRule(const PasteList& list);

// The smart lists that exist from the first launch, each inserted into the
// context with its rule and touched for sync; the caller saves. Their names
// are localised once, at creation; the rules' names stay English.
PasteList* createDefaultImageList(ManagedObjectContext& context);
PasteList* createDefaultTextList(ManagedObjectContext& context);
PasteList* createDefaultLinkList(ManagedObjectContext& context);
PasteList* createDefaultTodayList(ManagedObjectContext& context);

// The normal list "📌" seeded after them.
PasteList* createPinList(ManagedObjectContext& context);

} // namespace tarnwick
