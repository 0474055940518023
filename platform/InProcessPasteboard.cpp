/*
 * Holds a list of items, a change counter and a flag telling whose contents they are, all guarded
 * by one mutex. Clearing or writing takes the board over, replaceContents gives it up, and each
 * change of the contents raises the counter by one.
 */
#include "platform/InProcessPasteboard.h"

namespace tarnwick {

namespace {
// Written items own their bytes, so a later change of the source cannot reach them.
PasteboardItem materialized(const PasteboardItem& item)
{
    return PasteboardItem(item.representations());
}
} // namespace

qint64 InProcessPasteboard::changeCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_changeCount;
}

QList<PasteboardItem> InProcessPasteboard::items() const
{
    QMutexLocker lock(&m_mutex);
    return m_items;
}

qint64 InProcessPasteboard::clearContents()
{
    QMutexLocker lock(&m_mutex);
    m_items.clear();
    m_ours = true;
    return ++m_changeCount;
}

qint64 InProcessPasteboard::writeItems(const QList<PasteboardItem>& items)
{
    QList<PasteboardItem> written;
    for (const PasteboardItem& item : items)
        written.append(materialized(item));
    // Locked only now, so the copies above are made without holding up other threads.
    QMutexLocker lock(&m_mutex);
    // The first write after replaceContents drops the foreign items; later writes append to our
    // own.
    if (!m_ours)
        m_items.clear();
    m_items.append(written);
    m_ours = true;
    return ++m_changeCount;
}

bool InProcessPasteboard::setData(const QByteArray& data, const QString& type)
{
    QMutexLocker lock(&m_mutex);
    // A refused call leaves the counter as it was.
    if (!m_ours || type.isEmpty())
        return false;
    if (m_items.isEmpty())
        m_items.append(PasteboardItem());
    m_items.first().setData(data, type);
    ++m_changeCount;
    return true;
}

void InProcessPasteboard::replaceContents(const QList<PasteboardItem>& items)
{
    QMutexLocker lock(&m_mutex);
    m_items = items;
    m_ours = false;
    ++m_changeCount;
}

void InProcessPasteboard::setChangeCountValue(qint64 count)
{
    QMutexLocker lock(&m_mutex);
    m_changeCount = count;
}

} // namespace tarnwick
