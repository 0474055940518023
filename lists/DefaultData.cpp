/*
 * Seeds a store with its starting content: the built-in lists and the exclusion rules for a fixed
 * set of applications. createDefaultDataIfNeeded drives it: two flags in the statistics record
 * decide which half is still due, the matching helpers fill the context, and one save at the end
 * writes the result. The helpers only change the context they are given, so code that calls them
 * directly has to save.
 */
#include "lists/DefaultData.h"

#include "app/data/Application.h"
#include "app/data/ExcludeRule.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteStats.h"
#include "lists/InstalledApplications.h"
#include "lists/ListRecords.h"
#include "platform/Logger.h"

namespace tarnwick {

namespace {
const Logger& logger()
{
    static const Logger log(QStringLiteral("DefaultData"));
    return log;
}
} // namespace

const QStringList& defaultExcludedApplicationIDs()
{
    static const QStringList ids = {
        QStringLiteral("org.gnome.seahorse.Application"),
        QStringLiteral("org.kde.kwalletmanager5"),
        QStringLiteral("1password"),
        QStringLiteral("org.keepassxc.KeePassXC"),
    };
    return ids;
}

// Looks the rule up by the application's object id and returns the first match untouched, so a
// rule that was disabled is not switched on again.
ExcludeRule* excludeRuleForApplication(Application* application, ManagedObjectContext& context)
{
    if (!application)
        return nullptr;
    FetchRequest request(ExcludeRule::Kind, Predicate::equal(QStringLiteral("app"), QVariant::fromValue(application->objectID())));
    const auto found = context.fetch<ExcludeRule>(request);
    if (found.ok() && !found.value().isEmpty())
        return found.value().first();
    // A failed lookup counts as no rule.
    auto* rule = context.insertNewObject<ExcludeRule>();
    rule->setEnabled(true);
    rule->setApp(application);
    rule->markChangedForSync();
    return rule;
}

void addDefaultExcludeRules(ManagedObjectContext& context, InstalledApplications& applications)
{
    // An application that is not installed comes back as nullptr, which excludeRuleForApplication
    // passes over, so it gets no rule.
    for (const QString& id : defaultExcludedApplicationIDs())
        excludeRuleForApplication(applications.findOrCreateApplication(id, context), context);
}

StoreResult<void> createDefaultDataIfNeeded(ManagedObjectContext& context, InstalledApplications* applications)
{
    PasteStats* stats = PasteStats::getOrCreatePasteStats(context);
    if (!stats)
        return StoreError(StoreError::Code::NotLoaded, QStringLiteral("no statistics record"));
    // The two flags are independent: a first call without applications seeds the lists, and a
    // later call with them adds just the rules.
    if (!stats->defaultListCreated()) {
        createDefaultImageList(context);
        createDefaultTextList(context);
        createDefaultLinkList(context);
        createDefaultTodayList(context);
        createPinList(context);
        stats->setDefaultListCreated(true);
        stats->markChangedForSync();
    }
    if (!stats->defaultExcludeRulesCreated() && applications) {
        addDefaultExcludeRules(context, *applications);
        stats->setDefaultExcludeRulesCreated(true);
        stats->markChangedForSync();
    }
    // This looks at the whole context, so changes the caller already had pending are saved here as
    // well.
    if (!context.hasChanges())
        return {};
    auto saved = context.save();
    if (!saved.ok())
        logger().error("Saving the default lists and rules failed: %{public}s", {saved.error().message()});
    return saved;
}

} // namespace tarnwick
