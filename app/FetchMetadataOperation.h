#pragma once

#include "platform/AsyncOperation.h"
#include "platform/LinkMetadataProvider.h"
#include "platform/Logger.h"

#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

namespace tarnwick {

// Fetches the metadata of one link on the queue's worker thread. The
// operation stays executing until the page has answered (or the fetch has
// failed), so a serial queue runs fetches, and whatever is queued behind
// them, one after another. Create it with std::make_shared: a running fetch
// keeps its operation alive.
class FetchMetadataOperation final : public AsyncOperation,
                                     public std::enable_shared_from_this<FetchMetadataOperation> {
public:
    FetchMetadataOperation();
    ~FetchMetadataOperation() override;

    // Set before the operation is queued; an empty file URL until then.
    QUrl url() const;
    void setUrl(const QUrl& url);

    // The page's answer; none until it arrives, or when the fetch failed.
    std::optional<LinkMetadata> metadata() const;

    void setLimits(const LinkMetadataProvider::Limits& limits);

protected:
    void main() override;

private:
    void cancelIfAsked(); // worker thread

    mutable std::mutex m_mutex;
    QUrl m_url;
    std::optional<LinkMetadata> m_metadata;
    LinkMetadataProvider::Limits m_limits;
    LinkMetadataProvider* m_provider = nullptr; // worker thread only
    Logger m_logger{QStringLiteral("FetchMetadataOperation")};
};

} // namespace tarnwick
