/*
 * Fetches the metadata of links in the background and passes the titles it finds to the rename
 * callback. enqueueMetadataFetch sets up an operation and queues it; the operation's completion
 * block leads to metadataFetchDidComplete, which hands a result on to saveMetadata. The fetch
 * limits are shared between the thread that sets them and the one that queues, so both sides take
 * the same mutex.
 */
#include "app/LinkMetadataFetching.h"

#include "app/FetchMetadataOperation.h"
#include "platform/OperationQueue.h"

#include <QPointer>

#include <memory>

namespace tarnwick {

LinkMetadataFetching::LinkMetadataFetching(OperationQueue& syncQueue, RenameItem renameItem, QObject* parent)
    : QObject(parent), m_syncQueue(syncQueue), m_renameItem(std::move(renameItem))
{
}

void LinkMetadataFetching::enqueueMetadataFetch(const QUrl& url, const ObjectID& objectID)
{
    m_logger.debug("Add url %{private}s to fetch metadata queue", {QString::fromUtf8(url.toEncoded())});
    auto operation = std::make_shared<FetchMetadataOperation>();
    operation->setUrl(url);
    {
        // The lock covers just the hand-over of the limits and is released before the operation is
        // queued.
        std::lock_guard lock(m_limitsMutex);
        operation->setLimits(m_limits);
    }
    // Runs on the GUI thread, where this object lives and dies, so the
    // pointer check there is sound. Holding the operation until then is
    // what keeps it alive for the completion; finishing breaks the cycle.
    QPointer<LinkMetadataFetching> delegate(this);
    operation->setCompletionBlock([url, operation, delegate, objectID] {
        if (delegate)
            delegate->metadataFetchDidComplete(url, *operation, objectID);
    });
    m_syncQueue.addOperation(std::move(operation));
}

void LinkMetadataFetching::metadataFetchDidComplete(const QUrl& url, const FetchMetadataOperation& operation,
                                                    const ObjectID& objectID)
{
    m_logger.debug("Fetching metadata for %{private}s is completed", {QString::fromUtf8(url.toEncoded())});
    // A fetch without metadata ends here and the callback is not called. Metadata without a title
    // is different: it is passed on and clears the item's title.
    if (const auto metadata = operation.metadata())
        saveMetadata(*metadata, objectID);
}

void LinkMetadataFetching::saveMetadata(const LinkMetadata& metadata, const ObjectID& objectID)
{
    // The words "no title" go to the log alone; the callback gets the missing title as none.
    const std::optional<QString>& title = metadata.title;
    m_logger.debug("Saving metadata for %{private}s", {title.value_or(QStringLiteral("no title"))});
    if (m_renameItem)
        m_renameItem(objectID, title);
}

void LinkMetadataFetching::setFetchLimits(const LinkMetadataProvider::Limits& limits)
{
    std::lock_guard lock(m_limitsMutex);
    m_limits = limits;
}

} // namespace tarnwick
