#pragma once

#include "platform/Workspace.h"

#include <QHash>

namespace tarnwick {

// The desktop for tests: the test activates windows and lists what runs;
// files and links that the program opens are recorded, not opened.
class MemoryWorkspace final : public Workspace {
    Q_OBJECT
public:
    explicit MemoryWorkspace(QObject* parent = nullptr) : Workspace(parent) {}

    // A window of `application` became active, as the window manager would say.
    void activate(const RunningApplication& application, quint64 window = 0)
    {
        windowActivated(application, false);
        setFrontmostWindow(window);
    }
    // One of the program's own windows became active.
    void activateOwnWindow() { windowActivated(std::nullopt, true); }
    // No window is active any more.
    void deactivateAll() { windowActivated(std::nullopt, false); }
    // Sets the frontmost application without any signal (fixtures).
    void setFrontmostApplication(const std::optional<RunningApplication>& application) { setFrontmost(application); }

    // What applicationToOpenURL() answers for a URL (none when not set).
    void setApplicationToOpenURL(const QUrl& url, const RunningApplication& application) { m_openers.insert(url, application); }
    std::optional<RunningApplication> applicationToOpenURL(const QUrl& url) const override
    {
        const auto it = m_openers.find(url);
        return it == m_openers.end() ? std::nullopt : std::optional<RunningApplication>(*it);
    }

    void setRunningApplications(const QList<RunningApplication>& applications) { m_running = applications; }
    void setApplicationAtPath(const QString& path, const RunningApplication& application) { m_atPath.insert(path, application); }
    void setIcon(const QString& path, const QByteArray& png) { m_icons.insert(path, png); }

    const QList<QUrl>& openedURLs() const { return m_opened; }
    const QList<QList<QUrl>>& revealedFiles() const { return m_revealed; }

    QList<RunningApplication> runningApplications() const override { return m_running; }
    std::optional<RunningApplication> applicationAtPath(const QString& path) const override;
    QByteArray iconForFile(const QString& path) const override { return m_icons.value(path); }
    bool openURL(const QUrl& url) override;
    bool activateFileViewerSelecting(const QList<QUrl>& urls) override;

private:
    QList<RunningApplication> m_running;
    QHash<QString, RunningApplication> m_atPath;
    QHash<QString, QByteArray> m_icons;
    QHash<QUrl, RunningApplication> m_openers;
    QList<QUrl> m_opened;
    QList<QList<QUrl>> m_revealed;
};

} // namespace tarnwick
