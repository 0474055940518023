/*
 * Implements the stored record of a source application on top of the managed object context. Its
 * rule is reached through a relationship, while its items are found by querying for those that
 * point back at it. Query failures are folded into empty results, so callers see no errors.
 */
#include "app/data/Application.h"

#include "app/data/ExcludeRule.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"

namespace tarnwick {

const QString Application::RemoteClipboardType = QStringLiteral("com.apple.is-remote-clipboard");

Application* Application::create(ManagedObjectContext& context)
{
    return context.insertNewObject<Application>();
}

ExcludeRule* Application::excludeRule() const
{
    // The cast is unchecked, so this relationship must hold nothing but an ExcludeRule.
    return static_cast<ExcludeRule*>(related(ExcludeRuleRelationship));
}

void Application::setExcludeRule(ExcludeRule* rule)
{
    setRelated(ExcludeRuleRelationship, rule);
}

QList<PasteItem*> Application::items() const
{
    // A deleted record, or one without a context, has nothing to query and counts as having no
    // items.
    if (isGone() || !managedObjectContext())
        return {};
    // Descending timestamp puts the newest item first.
    FetchRequest request(EntityKind::PasteItem, Predicate::equal(QStringLiteral("app"), QVariant::fromValue(objectID())),
                         {SortDescriptor{QStringLiteral("timestamp"), false}});
    const auto found = managedObjectContext()->fetch<PasteItem>(request);
    return found.ok() ? found.value() : QList<PasteItem*>();
}

int Application::itemCount() const
{
    if (isGone() || !managedObjectContext())
        return 0;
    FetchRequest request(EntityKind::PasteItem, Predicate::equal(QStringLiteral("app"), QVariant::fromValue(objectID())));
    // A failed count also gives 0, so 0 does not prove that there are no items.
    return managedObjectContext()->count(request).valueOr(0);
}

Application* Application::findApplication(const QString& bundleID, ManagedObjectContext& context)
{
    // Only a null string stops here; an empty but non-null one is still looked up.
    if (bundleID.isNull())
        return nullptr;
    FetchRequest request(Kind, Predicate::equal(QStringLiteral("bundleID"), bundleID));
    request.fetchLimit = 1;
    const auto found = context.fetch<Application>(request);
    // No match and a failed fetch both give nullptr, and the caller cannot tell them apart.
    return found.ok() && !found.value().isEmpty() ? found.value().first() : nullptr;
}

QList<Application*> Application::getAllApplications(ManagedObjectContext& context)
{
    FetchRequest request(Kind, Predicate(), {SortDescriptor{QStringLiteral("name"), true}});
    const auto found = context.fetch<Application>(request);
    return found.ok() ? found.value() : QList<Application*>();
}

Application* Application::getOrCreateRemoteDeviceApp(ManagedObjectContext& context)
{
    if (Application* app = findApplication(RemoteClipboardType, context))
        return app;
    Application* app = create(context);
    if (!app)
        return nullptr;
    app->setBundleID(RemoteClipboardType);
    app->setName(QStringLiteral("Remote Device"));
    // Marked only on creation and after the fields are set; a record that was found is returned
    // untouched.
    app->markChangedForSync();
    return app;
}

} // namespace tarnwick
