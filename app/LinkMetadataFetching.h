#pragma once

#include "app/data/ObjectID.h"
#include "platform/LinkMetadataProvider.h"
#include "platform/Logger.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <mutex>
#include <optional>

namespace tarnwick {

class FetchMetadataOperation;
class OperationQueue;

// The application delegate's part of fetching link titles: queues one fetch
// per new link item on the serial sync queue and, when a page has answered,
// hands its title to the item-title writer. Owned by the delegate, on the GUI
// thread; once it is gone, fetches still running write nothing.
class LinkMetadataFetching : public QObject {
    Q_OBJECT
public:
    // Writes (or, with none, clears) the title of one item. Called on the GUI
    // thread; it does its writing in a background task of the store.
    using RenameItem = std::function<void(const ObjectID& objectID, const std::optional<QString>& title)>;

    LinkMetadataFetching(OperationQueue& syncQueue, RenameItem renameItem, QObject* parent = nullptr);

    // Safe from any thread (the store step calls it on its context's queue).
    void enqueueMetadataFetch(const QUrl& url, const ObjectID& objectID);

    // The completion of one fetch, on the GUI thread.
    void metadataFetchDidComplete(const QUrl& url, const FetchMetadataOperation& operation, const ObjectID& objectID);
    void saveMetadata(const LinkMetadata& metadata, const ObjectID& objectID);

    // Time-outs and caps of the fetches queued from now on.
    void setFetchLimits(const LinkMetadataProvider::Limits& limits);

private:
    OperationQueue& m_syncQueue;
    RenameItem m_renameItem;
    mutable std::mutex m_limitsMutex;
    LinkMetadataProvider::Limits m_limits;
    Logger m_logger{QStringLiteral("SyncDelegate")};
};

} // namespace tarnwick
