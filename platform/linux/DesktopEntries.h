#pragma once

#include "platform/Workspace.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// The desktop entries (.desktop files) of the XDG application folders, and
// which of them describes the owner of a window.
class DesktopEntries {
public:
    struct Entry {
        QString id; // "org.example.App.desktop"
        QString path;
        QString name; // localised
        QString icon;
        QString startupWMClass;
        QString exec;
        bool noDisplay = false;
    };

    // What is known about the process behind a window.
    struct WindowOwner {
        QString instance;     // WM_CLASS, first part
        QString windowClass;  // WM_CLASS, second part
        qint64 pid = 0;
        QString executable;   // /proc/<pid>/exe
        QString command;      // /proc/<pid>/comm
    };

    // Folders searched, earlier ones shadowing later ones for the same id.
    explicit DesktopEntries(QStringList applicationFolders = defaultFolders());
    // $XDG_DATA_HOME/applications, then applications/ under each $XDG_DATA_DIRS.
    static QStringList defaultFolders();

    // The entry whose StartupWMClass matches the window class, else whose id
    // matches the class or instance, else whose Exec runs the same program.
    std::optional<Entry> find(const WindowOwner& owner);
    // The identity of a window's application, with or without an entry.
    RunningApplication application(const WindowOwner& owner);

    // Reads one desktop entry file; none when it is not an application entry.
    static std::optional<Entry> read(const QString& path, const QString& id = {});
    // The program of an Exec line: its first word, past "env" and variables.
    static QString execProgram(const QString& exec);
    // What /proc says about a process.
    static WindowOwner processInfo(qint64 pid);

private:
    void refreshIfChanged();

    QStringList m_folders;
    QList<QDateTime> m_stamps;
    QList<Entry> m_entries;
    bool m_loaded = false;
};

} // namespace tarnwick
