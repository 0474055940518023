#pragma once

#include "platform/Logger.h"
#include "platform/Pasteboard.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class QMimeData;

namespace tarnwick {

class X11Connection;

// The desktop's clipboard through QClipboard. The change count grows with
// every change of the clipboard's owner and with every write of ours (once).
// Another application's contents are read once per change and only the
// formats asked for are fetched. On X, the owner is first asked for its
// formats on a connection of our own, bounded by `ownerTimeout`; an owner
// that does not answer makes that change read as empty, so it costs one
// bounded wait, and later reads of the same change return at once.
class LinuxPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit LinuxPasteboard(std::chrono::milliseconds ownerTimeout = std::chrono::milliseconds(2000),
                             QObject* parent = nullptr);
    ~LinuxPasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    bool announcesChanges() const override { return true; }
    QList<PasteboardItem> items() const override;
    qint64 clearContents() override;
    qint64 writeItems(const QList<PasteboardItem>& items) override;
    bool setData(const QByteArray& data, const QString& type) override;

private:
    struct Contents;
    struct TargetsAnswer;

    std::shared_ptr<Contents> contents() const;
    TargetsAnswer askOwnerForTargets() const;
    bool holdsOurWrite() const;
    qint64 publish(const QList<PasteboardItem>& items);
    void clipboardChanged();

    std::chrono::milliseconds m_ownerTimeout;
    std::unique_ptr<X11Connection> m_x;
    unsigned long m_window = 0;
    mutable unsigned m_request = 0;
    qint64 m_changeCount = 0;
    QList<PasteboardItem> m_ownItems;
    QPointer<QMimeData> m_ownMime;
    mutable std::shared_ptr<Contents> m_contents;
    Logger m_log{QStringLiteral("Pasteboard")};
};

} // namespace tarnwick
