#pragma once

#include "lists/InstalledApplications.h"
#include "platform/Workspace.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

namespace tarnwick {

// The installed applications among a few identifiers, looked up once in the
// desktop entries through the workspace (GUI thread), then usable on any
// thread: the store's background work inserts their records.
class DesktopInstalledApplications final : public InstalledApplications {
public:
    DesktopInstalledApplications(const Workspace& workspace, const QStringList& identifiers);

    Application* findOrCreateApplication(const QString& identifier, ManagedObjectContext& context) override;

private:
    struct Found {
        RunningApplication application;
        QByteArray icon;
    };
    QHash<QString, Found> m_found;
};

} // namespace tarnwick
