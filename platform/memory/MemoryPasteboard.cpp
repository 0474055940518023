#include "platform/memory/MemoryPasteboard.h"

namespace tarnwick {

void MemoryPasteboard::setContents(const QList<PasteboardItem>& items)
{
    replaceContents(items);
    m_foreign = true;
}

void MemoryPasteboard::setChangeCount(qint64 count)
{
    setChangeCountValue(count);
}

QList<PasteboardItem> MemoryPasteboard::items() const
{
    const QList<PasteboardItem> current = InProcessPasteboard::items();
    if (!m_foreign)
        return current;
    if (m_ownerHangs) {
        const qint64 change = changeCount();
        if (m_timedOutChange != change) {
            m_timedOutChange = change;
            ++m_waits;
            if (m_waitHook)
                m_waitHook();
        }
        return {};
    }
    QList<PasteboardItem> result;
    for (const PasteboardItem& item : current) {
        result.append(PasteboardItem(item.types(), [item, observer = m_fetchObserver](const QString& type) {
            if (observer)
                observer(type);
            return item.data(type);
        }));
    }
    return result;
}

qint64 MemoryPasteboard::clearContents()
{
    m_foreign = false;
    return InProcessPasteboard::clearContents();
}

qint64 MemoryPasteboard::writeItems(const QList<PasteboardItem>& items)
{
    m_foreign = false;
    return InProcessPasteboard::writeItems(items);
}

} // namespace tarnwick
