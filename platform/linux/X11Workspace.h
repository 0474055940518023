#pragma once

#include "platform/Logger.h"
#include "platform/Workspace.h"
#include "platform/linux/DesktopEntries.h"

#include <memory>


namespace tarnwick {

class X11EventWatch;

class X11Connection;

// The desktop on X11, through a connection of our own. The frontmost
// application follows the window manager's active window (_NET_ACTIVE_WINDOW
// on the root window, watched for changes); without a window manager that
// keeps it, the input focus is looked at a few times a second instead.
// Applications are known by their desktop entries.
class X11Workspace final : public Workspace {
    Q_OBJECT
public:
    explicit X11Workspace(QObject* parent = nullptr);
    ~X11Workspace() override;

    QList<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> applicationAtPath(const QString& path) const override;
    std::optional<RunningApplication> applicationToOpenURL(const QUrl& url) const override;
    QByteArray iconForFile(const QString& path) const override;
    bool openURL(const QUrl& url) override;
    bool activateFileViewerSelecting(const QList<QUrl>& urls) override;

private:
    struct Observed {
        std::optional<RunningApplication> application;
        bool own = false;
    };

    Observed observe(unsigned long window) const;
    std::optional<unsigned long> activeWindow();
    unsigned long focusedTopLevel() const;
    QList<unsigned long> clientWindows() const;
    void readEvents();
    void activeWindowChanged(bool notify);
    void followFocus(bool follow);

    std::unique_ptr<X11Connection> m_x;
    X11EventWatch* m_watch = nullptr;
    bool m_followingFocus = false;
    unsigned long m_lastFocused = 0;
    unsigned long m_windowManagerCheck = 0;
    mutable DesktopEntries m_entries;
    Logger m_log{QStringLiteral("Workspace")};
};

} // namespace tarnwick
