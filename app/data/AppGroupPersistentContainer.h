#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace tarnwick {

// Where the history database lives.
class AppGroupPersistentContainer {
public:
    // Standard-defaults key holding the absolute URL string of a folder the
    // user chose; read when the store opens, so a change applies at the next launch.
    static const QString customDocumentsURLKey;

    // The database folder: the chosen folder, else <XDG data>/tarnwick. The
    // database itself is in its "Documents" subfolder.
    static QUrl defaultDirectoryURL();
    static QString defaultDirectoryPath();

    // Until the standard defaults are wired in here, whoever owns them tells
    // the container how to read the chosen folder (the value under
    // customDocumentsURLKey). No reader, or an empty value: the XDG folder.
    static void setCustomDocumentsURLReader(std::function<QString()> reader);
};

} // namespace tarnwick
