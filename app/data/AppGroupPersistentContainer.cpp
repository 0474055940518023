/*
 * Chooses the database folder by asking a replaceable callback on each call, with nothing cached,
 * and falls back to the XDG data folder when the answer is unusable.
 */
#include "app/data/AppGroupPersistentContainer.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace tarnwick {

const QString AppGroupPersistentContainer::customDocumentsURLKey = QStringLiteral("customDocumentsURL");

namespace {

QMutex& readerMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<QString()>& reader()
{
    static std::function<QString()> function;
    return function;
}

} // namespace

void AppGroupPersistentContainer::setCustomDocumentsURLReader(std::function<QString()> customReader)
{
    QMutexLocker lock(&readerMutex());
    reader() = std::move(customReader);
}

QString AppGroupPersistentContainer::defaultDirectoryPath()
{
    QString custom;
    {
        // The callback runs with this non-recursive mutex held, so it must not call back into this
        // class, or it would deadlock.
        QMutexLocker lock(&readerMutex());
        if (reader())
            custom = reader()();
    }
    if (!custom.isEmpty()) {
        const QUrl url(custom);
        // Only an absolute file URL counts. A bare path such as /data/h has no scheme, so it
        // yields the default folder.
        if (url.isLocalFile() && QDir::isAbsolutePath(url.toLocalFile()))
            return QDir::cleanPath(url.toLocalFile());
    }
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tarnwick"));
}

QUrl AppGroupPersistentContainer::defaultDirectoryURL()
{
    return QUrl::fromLocalFile(defaultDirectoryPath());
}

} // namespace tarnwick
