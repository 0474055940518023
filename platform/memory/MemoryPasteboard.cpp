/*
 * Adds another application's behaviour to the in-process clipboard. m_foreign records whose
 * contents are on it: setContents() sets it, clearContents() and writeItems() unset it, and
 * items() applies the hang and fetch hooks only while it is set. Changes go through announcing().
 */
#include "platform/memory/MemoryPasteboard.h"

namespace tarnwick {

// Compares the change count around the change and announces only a real move. The callable must
// return a value, hence the lambdas ending in true.
template <typename Change>
auto MemoryPasteboard::announcing(Change change)
{
    const qint64 before = changeCount();
    auto result = change();
    if (m_announces && changeCount() != before)
        announceChange();
    return result;
}

void MemoryPasteboard::setContents(const QList<PasteboardItem>& items)
{
    announcing([&] {
        replaceContents(items);
        m_foreign = true;
        return true;
    });
}

void MemoryPasteboard::setChangeCount(qint64 count)
{
    announcing([&] {
        setChangeCountValue(count);
        return true;
    });
}

QList<PasteboardItem> MemoryPasteboard::items() const
{
    const QList<PasteboardItem> current = InProcessPasteboard::items();
    if (!m_foreign)
        return current;
    if (m_ownerHangs) {
        const qint64 change = changeCount();
        // Remembering the count makes a second read of the same change return empty without
        // another wait.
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
        // The item and observer are captured by value, since data may be fetched after this loop
        // has ended.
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
    return announcing([&] {
        m_foreign = false;
        return InProcessPasteboard::clearContents();
    });
}

qint64 MemoryPasteboard::writeItems(const QList<PasteboardItem>& items)
{
    return announcing([&] {
        m_foreign = false;
        return InProcessPasteboard::writeItems(items);
    });
}

bool MemoryPasteboard::setData(const QByteArray& data, const QString& type)
{
    return announcing([&] { return InProcessPasteboard::setData(data, type); });
}

} // namespace tarnwick
