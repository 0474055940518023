/*
 * Inserts exclude rules into a context and reads or sets a rule's application through the generic
 * relationship access of ManagedObject.
 */
#include "app/data/ExcludeRule.h"

#include "app/data/Application.h"
#include "app/data/ManagedObjectContext.h"

namespace tarnwick {

ExcludeRule* ExcludeRule::create(ManagedObjectContext& context)
{
    return context.insertNewObject<ExcludeRule>();
}

Application* ExcludeRule::app() const
{
    return static_cast<Application*>(related(AppRelationship));
}

void ExcludeRule::setApp(Application* app)
{
    setRelated(AppRelationship, app);
}

} // namespace tarnwick
