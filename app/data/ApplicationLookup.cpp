// Finding and creating source-application records for captures and for the
// exclusion rules.
#include "app/data/Application.h"

#include "app/data/ManagedObjectContext.h"
#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/Workspace.h"

#include <QFileInfo>

namespace tarnwick {

namespace {

const Logger& log()
{
    static const Logger logger(QStringLiteral("Application"));
    return logger;
}

// Inserts without looking for an existing record, so callers must try findApplication first, as
// both overloads below do. Otherwise one bundle identifier could get several records.
Application* insertApplication(ManagedObjectContext& context, const QString& bundleID, const QByteArray& icon,
                               const QString& name, const QString& path)
{
    log().debug("Create application with bundle identifier %{public}s", {bundleID});
    Application* app = Application::create(context);
    if (!app)
        return nullptr;
    app->setBundleID(bundleID);
    // Empty icon data is stored as null, so a missing icon has a single form, the one
    // updateIconIfChanged tests for.
    app->setIcon(icon.isEmpty() ? QByteArray() : icon);
    app->setName(name);
    app->setPath(path.isEmpty() ? QString() : path);
    app->setUpdateDate(Clock::current().now());
    return app;
}

} // namespace

Application* Application::findOrCreate(const RunningApplication& application, const QByteArray& iconData,
                                       ManagedObjectContext& context)
{
    if (application.bundleIdentifier.isEmpty())
        return nullptr;
    if (!application.bundlePath.isEmpty()) {
        log().debug("Get or create application from app url: %{public}s) iconData: %ld",
                    {application.bundlePath, qint64(iconData.size())});
    }
    // An existing record keeps its stored name and path; only its icon may be refreshed.
    if (Application* found = findApplication(application.bundleIdentifier, context)) {
        found->updateIconIfChanged(iconData);
        return found;
    }
    // The name is never left empty: without a localized name the identifier, known to be non-empty
    // here, takes its place.
    const QString name = application.localizedName.isEmpty() ? application.bundleIdentifier : application.localizedName;
    return insertApplication(context, application.bundleIdentifier, iconData, name, application.bundlePath);
}

Application* Application::findOrCreate(const QString& appPath, const Workspace& workspace, ManagedObjectContext& context)
{
    const std::optional<RunningApplication> described = workspace.applicationAtPath(appPath);
    if (!described || described->bundleIdentifier.isEmpty())
        return nullptr;
    // The icon is fetched only once the file is known to describe an application with an
    // identifier.
    const QByteArray iconData = workspace.iconForFile(appPath);
    log().debug("Get or application from app url: %{public}s) iconData: %ld", {appPath, qint64(iconData.size())});
    if (Application* found = findApplication(described->bundleIdentifier, context)) {
        found->updateIconIfChanged(iconData);
        return found;
    }
    // Only the last suffix is dropped, so text.editor.desktop gives the name text.editor.
    return insertApplication(context, described->bundleIdentifier, iconData, QFileInfo(appPath).completeBaseName(), appPath);
}

void Application::updateIconIfChanged(const QByteArray& iconData)
{
    // Having no new icon is not a reason to erase the stored one.
    if (iconData.isEmpty())
        return;
    const QByteArray stored = icon();
    // Length stands in for a content comparison. With 2048 bytes stored, new data of 2048 bytes is
    // ignored and 2050 bytes replace it; a null stored icon accepts any data.
    if (!stored.isNull() && stored.size() == iconData.size())
        return;
    log().debug("icon data seems changed, now update");
    setIcon(iconData);
    // Reached only after a real replacement, so repeated captures with the same icon neither move
    // the date nor mark the record for sync.
    setUpdateDate(Clock::current().now());
    markChangedForSync();
}

} // namespace tarnwick
