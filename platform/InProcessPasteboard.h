#pragma once

#include "platform/Pasteboard.h"

#include <QMutex>

namespace tarnwick {

// A board that lives in this process only (the named boards, and the base
// of the memory backend). Written items keep their bytes; safe from any thread.
class InProcessPasteboard : public Pasteboard {
public:
    InProcessPasteboard() = default;

    qint64 changeCount() const override;
    QList<PasteboardItem> items() const override;
    qint64 clearContents() override;
    qint64 writeItems(const QList<PasteboardItem>& items) override;
    bool setData(const QByteArray& data, const QString& type) override;

protected:
    // Contents put there by someone else: the board is no longer ours.
    void replaceContents(const QList<PasteboardItem>& items);
    void setChangeCountValue(qint64 count);

private:
    mutable QMutex m_mutex;
    QList<PasteboardItem> m_items;
    qint64 m_changeCount = 0;
    bool m_ours = true;
};

} // namespace tarnwick
