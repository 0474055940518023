#pragma once

#include "app/data/FetchRequest.h"
#include "app/data/ManagedObject.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarnwick {

class ExcludeRule;
class ManagedObjectContext;
class PasteItem;
class Workspace;
struct RunningApplication;

// A source application by bundle identifier (on Linux: the desktop entry id).
// Deleting it deletes its exclusion rule; its items stay, without application.
class Application final : public ManagedObject {
public:
    static constexpr EntityKind Kind = EntityKind::Application;

    // Marks content that came from another device; also the bundle identifier
    // of the one record standing for such content.
    static const QString RemoteClipboardType;

    enum Field : int { BundleID = 4, Name, Path, Icon, CopyCount };
    enum Relationship : int { ItemsRelationship, ExcludeRuleRelationship };

    static Application* create(ManagedObjectContext& context);

    QString bundleID() const { return stringField(BundleID); }
    void setBundleID(const QString& value) { setField(BundleID, value); }
    QString name() const { return stringField(Name); }
    void setName(const QString& value) { setField(Name, value); }
    QString path() const { return stringField(Path); }
    void setPath(const QString& value) { setField(Path, value); }
    QByteArray icon() const { return dataField(Icon); }
    void setIcon(const QByteArray& value) { setField(Icon, value); }
    qint64 copyCount() const { return intField(CopyCount); }
    void setCopyCount(qint64 value) { setField(CopyCount, value); }

    ExcludeRule* excludeRule() const;
    void setExcludeRule(ExcludeRule* rule);
    QList<PasteItem*> items() const;
    int itemCount() const;

    // The record with this bundle identifier, or nullptr; creates nothing.
    static Application* findApplication(const QString& bundleID, ManagedObjectContext& context);
    static QList<Application*> getAllApplications(ManagedObjectContext& context);
    // The one record for content from another device, created when missing.
    static Application* getOrCreateRemoteDeviceApp(ManagedObjectContext& context);
    static FetchRequest fetchRequest() { return FetchRequest(Kind); }

    // The record of a running application, inserted when missing (named
    // after it, with its path and icon); nullptr without a bundle identifier.
    // iconData: its icon as PNG, empty when there is none.
    static Application* findOrCreate(const RunningApplication& application, const QByteArray& iconData,
                                     ManagedObjectContext& context);
    // The record of the application a file on disk describes, inserted when
    // missing and named after the file; nullptr when the file describes none.
    static Application* findOrCreate(const QString& appPath, const Workspace& workspace, ManagedObjectContext& context);
    // Takes new icon data when there is some and its length differs from the stored icon's.
    void updateIconIfChanged(const QByteArray& iconData);

private:
    friend class ManagedObject;
    using ManagedObject::ManagedObject;
};

} // namespace tarnwick
