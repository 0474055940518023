#pragma once

#include <QString>

namespace tarnwick {

class Application;
class ManagedObjectContext;

// Finds an installed application by its identifier (the desktop entry id
// without ".desktop") and gives its source-application record, found by
// bundle identifier or inserted into the context. The desktop-entry lookup
// of capture implements it.
class InstalledApplications {
public:
    virtual ~InstalledApplications() = default;
    // nullptr when no such application is installed; inserts nothing then.
    virtual Application* findOrCreateApplication(const QString& identifier, ManagedObjectContext& context) = 0;
};

} // namespace tarnwick
