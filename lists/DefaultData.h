#pragma once

#include "app/data/StoreResult.h"

#include <QStringList>

namespace tarnwick {

class Application;
class ExcludeRule;
class InstalledApplications;
class ManagedObjectContext;

// Password managers and key stores whose copies are not recorded unless the
// user says otherwise, by desktop entry id.
const QStringList& defaultExcludedApplicationIDs();

// The application's exclusion rule, inserted (enabled, touched for sync)
// when it has none; nullptr for no application. Does not save.
ExcludeRule* excludeRuleForApplication(Application* application, ManagedObjectContext& context);

// Rules for the default applications that are installed; existing rules,
// disabled ones too, stay as they are. Does not save.
void addDefaultExcludeRules(ManagedObjectContext& context, InstalledApplications& applications);

// Once per store, guarded by the statistics record's flags: the default
// smart lists and the "📌" list, then the default exclusion rules; saves
// when anything changed. Without a way to find applications (nullptr) the
// rules are left for a later call, their flag stays down.
StoreResult<void> createDefaultDataIfNeeded(ManagedObjectContext& context, InstalledApplications* applications);

} // namespace tarnwick
