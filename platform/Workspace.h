#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarnwick {

// A running application as the program sees it. `bundleIdentifier` names it
// for good (stored and synced): the id of its desktop entry without
// ".desktop", else its window class. `bundlePath` is the desktop entry file,
// empty without one.
struct RunningApplication {
    QString bundleIdentifier;
    QString localizedName;
    QString bundlePath;
    QString executablePath;
    qint64 processIdentifier = 0;

    bool operator==(const RunningApplication&) const = default;
};

// The desktop around the program: which application is in front, which run,
// their icons, and opening files and links. GUI thread only.
//
// The frontmost application is never one of the program's own windows, and
// it stays the last application seen when no window is active. When another
// application comes to the front, frontmostApplicationWillChange() is sent
// first, while frontmostApplication() still names the one being left, then
// frontmostApplicationDidChange().
class Workspace : public QObject {
    Q_OBJECT
public:
    explicit Workspace(QObject* parent = nullptr) : QObject(parent) {}

    virtual std::optional<RunningApplication> frontmostApplication() const { return m_frontmost; }
    // The window of the frontmost application that was last active (an X
    // window id); 0 when not known. Like the application, it stays while one
    // of the program's own windows is active, so a paste can go back to it.
    quint64 frontmostWindow() const { return m_frontmostWindow; }
    // One entry per application with a window, not the program itself.
    virtual QList<RunningApplication> runningApplications() const = 0;
    // The application described by a desktop entry file; none when the file
    // is not one or names no application.
    virtual std::optional<RunningApplication> applicationAtPath(const QString& path) const = 0;
    // PNG data of the icon of a file (for a desktop entry: the application's
    // icon); empty when there is none.
    virtual QByteArray iconForFile(const QString& path) const = 0;

    // The application that openURL() would use for the file or link; none
    // when no application is set up for it.
    virtual std::optional<RunningApplication> applicationToOpenURL(const QUrl& url) const;
    // Opens a file or link with its default application.
    virtual bool openURL(const QUrl& url) = 0;
    // Shows the files selected in the file manager.
    virtual bool activateFileViewerSelecting(const QList<QUrl>& urls) = 0;

    // The desktop of this process, installed once by main() or a test
    // fixture; until then one where nothing runs and nothing opens.
    static Workspace& shared();
    static void setShared(Workspace* workspace);

signals:
    void frontmostApplicationWillChange(const std::optional<tarnwick::RunningApplication>& leaving);
    void frontmostApplicationDidChange(const tarnwick::RunningApplication& current);

protected:
    // A window became active: of `application`, or of the program itself
    // (`ownWindow`), or none at all (`application` empty).
    void windowActivated(const std::optional<RunningApplication>& application, bool ownWindow);
    // Sets the frontmost application without telling anyone.
    void setFrontmost(const std::optional<RunningApplication>& application) { m_frontmost = application; }
    // The active window of another application (kept across our own windows).
    void setFrontmostWindow(quint64 window) { m_frontmostWindow = window; }

private:
    std::optional<RunningApplication> m_frontmost;
    quint64 m_frontmostWindow = 0;
};

} // namespace tarnwick
