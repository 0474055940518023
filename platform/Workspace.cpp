/*
 * Turns reports of window activation into the two frontmost-application signals, and holds the
 * process-wide pointer behind shared(). A subclass calls windowActivated(), which sends the
 * will/did pair around the assignment when another application takes over. shared() falls back to
 * a workspace that does nothing while the stored pointer is null.
 */
#include "platform/Workspace.h"

#include <atomic>

namespace tarnwick {

namespace {
bool sameApplication(const RunningApplication& a, const RunningApplication& b)
{
    // One known process id is enough to compare by process: pids 100 and 200 of one program are
    // two applications, and so are 100 and 0.
    if (a.processIdentifier > 0 || b.processIdentifier > 0)
        return a.processIdentifier == b.processIdentifier && a.bundleIdentifier == b.bundleIdentifier;
    return a.bundleIdentifier == b.bundleIdentifier;
}

class EmptyWorkspace final : public Workspace {
public:
    QList<RunningApplication> runningApplications() const override { return {}; }
    std::optional<RunningApplication> applicationAtPath(const QString&) const override { return std::nullopt; }
    QByteArray iconForFile(const QString&) const override { return {}; }
    bool openURL(const QUrl&) override { return false; }
    bool activateFileViewerSelecting(const QList<QUrl>&) override { return false; }
};

std::atomic<Workspace*> g_shared{nullptr};
} // namespace

void Workspace::windowActivated(const std::optional<RunningApplication>& application, bool ownWindow)
{
    // Our own windows and moments without an active window keep the last
    // application in front, so a copy made there is still attributed to it.
    if (ownWindow || !application)
        return;
    if (m_frontmost && sameApplication(*m_frontmost, *application)) {
        // Refreshes the name and paths, which may differ, without any signal.
        m_frontmost = application;
        return;
    }
    emit frontmostApplicationWillChange(m_frontmost);
    m_frontmost = application;
    emit frontmostApplicationDidChange(*application);
}

std::optional<RunningApplication> Workspace::applicationToOpenURL(const QUrl&) const
{
    return std::nullopt;
}

Workspace& Workspace::shared()
{
    static EmptyWorkspace empty;
    Workspace* workspace = g_shared.load(std::memory_order_acquire);
    return workspace ? *workspace : empty;
}

void Workspace::setShared(Workspace* workspace)
{
    // Ownership stays with the caller, so the object has to outlive its use here.
    g_shared.store(workspace, std::memory_order_release);
}

} // namespace tarnwick
