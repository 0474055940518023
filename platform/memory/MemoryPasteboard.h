#pragma once

#include "platform/InProcessPasteboard.h"

#include <functional>

namespace tarnwick {

// The clipboard for tests: the test puts content on it as another
// application would and can make that application stop answering.
class MemoryPasteboard final : public InProcessPasteboard {
public:
    MemoryPasteboard() = default;

    // Another application copied these items: the change count grows.
    void setContents(const QList<PasteboardItem>& items);
    // Forces the change count (for example backwards).
    void setChangeCount(qint64 count);

    // While set, another application's contents cannot be read: the first
    // read of each change costs one wait (the hook runs) and finds the board
    // empty, and later reads of that change find it empty at once.
    void setOwnerHangs(bool hangs) { m_ownerHangs = hangs; }
    void setWaitHook(std::function<void()> hook) { m_waitHook = std::move(hook); }
    int boundedWaits() const { return m_waits; }

    // Called with the type of every data fetch from another application's contents.
    void setFetchObserver(std::function<void(const QString& type)> observer) { m_fetchObserver = std::move(observer); }

    // While set, every move of the change count is announced, as a desktop
    // clipboard does.
    void setAnnouncesChanges(bool announces) { m_announces = announces; }
    bool announcesChanges() const override { return m_announces; }

    QList<PasteboardItem> items() const override;
    qint64 clearContents() override;
    qint64 writeItems(const QList<PasteboardItem>& items) override;
    bool setData(const QByteArray& data, const QString& type) override;

private:
    template <typename Change>
    auto announcing(Change change);

    bool m_foreign = false;
    bool m_announces = false;
    bool m_ownerHangs = false;
    std::function<void()> m_waitHook;
    std::function<void(const QString&)> m_fetchObserver;
    mutable int m_waits = 0;
    mutable std::optional<qint64> m_timedOutChange;
};

} // namespace tarnwick
