/*
 * Looks up desktop entries for the given identifiers in the constructor and keeps each application
 * with its icon. Later calls only read that table and create the record in the caller's context,
 * so they need no workspace; an identifier that wasn't found gives null.
 */
#include "app/DesktopInstalledApplications.h"

#include "app/data/Application.h"

#include <QStandardPaths>

namespace tarnwick {

DesktopInstalledApplications::DesktopInstalledApplications(const Workspace& workspace, const QStringList& identifiers)
{
    for (const QString& identifier : identifiers) {
        const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, identifier + QStringLiteral(".desktop"));
        if (path.isEmpty())
            continue;
        std::optional<RunningApplication> application = workspace.applicationAtPath(path);
        if (!application)
            continue;
        // The rule is kept under the identifier the capture will see.
        if (application->bundleIdentifier.isEmpty())
            application->bundleIdentifier = identifier;
        // The key is the identifier asked for, even if the entry reports a different one, so
        // lookups must use the constructor's spelling.
        m_found.insert(identifier, Found{*application, workspace.iconForFile(path)});
    }
}

Application* DesktopInstalledApplications::findOrCreateApplication(const QString& identifier, ManagedObjectContext& context)
{
    const auto it = m_found.constFind(identifier);
    if (it == m_found.cend())
        return nullptr;
    return Application::findOrCreate(it->application, it->icon, context);
}

} // namespace tarnwick
