/*
 * Answers path lookups from what the test registered and records opened and revealed URLs in call
 * order; an invalid URL or an empty selection returns false and leaves no record.
 */
#include "platform/memory/MemoryWorkspace.h"

namespace tarnwick {

std::optional<RunningApplication> MemoryWorkspace::applicationAtPath(const QString& path) const
{
    if (auto it = m_atPath.constFind(path); it != m_atPath.constEnd())
        return *it;
    // An unregistered path is a normal answer, not an error.
    return std::nullopt;
}

bool MemoryWorkspace::openURL(const QUrl& url)
{
    if (!url.isValid())
        return false;
    m_opened.append(url);
    return true;
}

bool MemoryWorkspace::activateFileViewerSelecting(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return false;
    m_revealed.append(urls);
    return true;
}

} // namespace tarnwick
