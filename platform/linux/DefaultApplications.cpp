/*
 * Finds the desktop entry that should open a file or link. mimeTypeFor() reduces a URL to a type
 * name, and desktopEntryFor() takes that name through lookUp(), which reads the list files and has
 * installedEntry() confirm each id. The list files are read again on every query, so changed
 * settings count at once and no state is shared beyond the two folder lists.
 */
#include "platform/linux/DefaultApplications.h"

#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace tarnwick {

namespace {

// A list above 1 MiB is treated like a missing one.
constexpr qint64 kMaxListSize = 1024 * 1024;

// The desktop ids listed for the type in one group of an ini-style file.
QStringList listedIDs(const QString& path, QLatin1StringView group, const QString& mimeType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > kMaxListSize)
        return {};
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line.mid(1, line.size() - 2) == group;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The first line for the type ends the search of this file, even if its list is empty.
        // "text/plain=a.desktop;b.desktop;" gives two ids, in order of preference.
        if (inGroup && equals > 0 && line.left(equals).trimmed() == mimeType)
            return line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return {};
}

} // namespace

DefaultApplications::DefaultApplications(QStringList configFolders, QStringList applicationFolders)
    : m_configFolders(std::move(configFolders))
    , m_applicationFolders(std::move(applicationFolders))
{
}

QStringList DefaultApplications::defaultConfigFolders()
{
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty variable counts as unset; an empty folder name would make QDir look in the working
    // directory.
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.config");
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    return QStringList{home} + dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QStringList DefaultApplications::defaultApplicationFolders()
{
    return DesktopEntries::defaultFolders();
}

QString DefaultApplications::mimeTypeFor(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    if (!url.isLocalFile())
        return QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
    const QFileInfo file(url.toLocalFile());
    // A missing file has no type, even when its suffix would suggest one.
    if (!file.exists())
        return {};
    return QMimeDatabase().mimeTypeForFile(file).name();
}

std::optional<QString> DefaultApplications::installedEntry(const QString& desktopID) const
{
    const QString id = desktopID.trimmed();
    // A desktop id is a plain file name (a dash may stand for a subfolder, which is not followed here).
    if (!id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return std::nullopt;
    for (const QString& folder : m_applicationFolders) {
        const QString path = QDir(folder).filePath(id);
        // read() also turns down entries that are hidden or not applications. If no folder has a
        // usable one, lookUp() goes on to the next id.
        if (DesktopEntries::read(path, id))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> DefaultApplications::lookUp(const QString& mimeType) const
{
    QStringList lists;
    for (const QString& folder : m_configFolders)
        lists.append(QDir(folder).filePath(QStringLiteral("mimeapps.list")));
    for (const QString& folder : m_applicationFolders)
        lists.append(QDir(folder).filePath(QStringLiteral("mimeapps.list")));
    // The group is the outer loop, so a default in the last list still wins over an added
    // association in the first.
    for (QLatin1StringView group : {QLatin1StringView("Default Applications"), QLatin1StringView("Added Associations")})
        for (const QString& list : lists)
            for (const QString& id : listedIDs(list, group, mimeType))
                if (const auto entry = installedEntry(id))
                    return entry;
    // An id from one folder's cache is resolved through all folders, so the entry returned can lie
    // in an earlier folder than the cache.
    for (const QString& folder : m_applicationFolders)
        for (const QString& id : listedIDs(QDir(folder).filePath(QStringLiteral("mimeinfo.cache")),
                                           QLatin1StringView("MIME Cache"), mimeType))
            if (const auto entry = installedEntry(id))
                return entry;
    return std::nullopt;
}

std::optional<QString> DefaultApplications::desktopEntryFor(const QString& mimeType) const
{
    if (mimeType.isEmpty())
        return std::nullopt;
    if (const auto entry = lookUp(mimeType))
        return entry;
    // Scheme handlers are not content types and have no parents to try.
    if (mimeType.startsWith(QLatin1String("x-scheme-handler/")))
        return std::nullopt;
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // Each parent goes through the whole lookUp(), and only after the type itself found nothing
    // there. Even a cache match for the exact type thus beats a parent's default.
    for (const QString& parent : type.allAncestors())
        if (const auto entry = lookUp(parent))
            return entry;
    return std::nullopt;
}

} // namespace tarnwick
