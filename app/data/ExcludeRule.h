#pragma once

#include "app/data/FetchRequest.h"
#include "app/data/ManagedObject.h"

namespace tarnwick {

class Application;
class ManagedObjectContext;

// An excluded source application. Removing a rule disables it (so the change
// syncs); deleting its application deletes it.
class ExcludeRule final : public ManagedObject {
public:
    static constexpr EntityKind Kind = EntityKind::ExcludeRule;

    enum Field : int { Enabled = 4 };
    enum Relationship : int { AppRelationship };

    static ExcludeRule* create(ManagedObjectContext& context);

    bool enabled() const { return boolField(Enabled); }
    void setEnabled(bool value) { setField(Enabled, value); }

    Application* app() const;
    void setApp(Application* app);

    static FetchRequest fetchRequest() { return FetchRequest(Kind); }

private:
    friend class ManagedObject;
    using ManagedObject::ManagedObject;
};

} // namespace tarnwick
