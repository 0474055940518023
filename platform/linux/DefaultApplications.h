#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarnwick {

// Which application the desktop opens a file or link with: the defaults of
// the mimeapps.list files, then their added associations, then the first
// application whose entry declares the type (mimeinfo.cache). A type without
// one falls back to its parent types (a C source to plain text).
class DefaultApplications {
public:
    // mimeapps.list is looked for in each config folder, then in each
    // applications folder; entries are found in the applications folders.
    DefaultApplications(QStringList configFolders = defaultConfigFolders(),
                        QStringList applicationFolders = defaultApplicationFolders());
    // $XDG_CONFIG_HOME, then each of $XDG_CONFIG_DIRS.
    static QStringList defaultConfigFolders();
    static QStringList defaultApplicationFolders();

    // The type a URL is opened as: "x-scheme-handler/<scheme>", or the local
    // file's content type; empty when there is none.
    static QString mimeTypeFor(const QUrl& url);
    // The desktop entry file of the application for the type, or none.
    std::optional<QString> desktopEntryFor(const QString& mimeType) const;

private:
    std::optional<QString> installedEntry(const QString& desktopID) const;
    std::optional<QString> lookUp(const QString& mimeType) const;

    QStringList m_configFolders;
    QStringList m_applicationFolders;
};

} // namespace tarnwick
