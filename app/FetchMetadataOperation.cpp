#include "app/FetchMetadataOperation.h"

#include <QTimer>

namespace tarnwick {

namespace {

QUrl emptyFileUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    return url;
}

// How often a running fetch looks whether it was cancelled (queue shut-down).
constexpr std::chrono::milliseconds kCancelPoll{50};

} // namespace

FetchMetadataOperation::FetchMetadataOperation() : m_url(emptyFileUrl())
{
    m_logger.debug("Fetch Metadata Operation Created");
}

FetchMetadataOperation::~FetchMetadataOperation()
{
    m_logger.debug("Fetch Metadata Operation deinit");
}

QUrl FetchMetadataOperation::url() const
{
    std::lock_guard lock(m_mutex);
    return m_url;
}

void FetchMetadataOperation::setUrl(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    m_url = url;
}

std::optional<LinkMetadata> FetchMetadataOperation::metadata() const
{
    std::lock_guard lock(m_mutex);
    return m_metadata;
}

void FetchMetadataOperation::setLimits(const LinkMetadataProvider::Limits& limits)
{
    std::lock_guard lock(m_mutex);
    m_limits = limits;
}

void FetchMetadataOperation::main()
{
    m_logger.debug("Fetch Metadata Operation Start");
    QUrl url;
    LinkMetadataProvider::Limits limits;
    {
        std::lock_guard lock(m_mutex);
        url = m_url;
        limits = m_limits;
    }
    // Keeps the operation alive until the provider lets go of the callback.
    std::shared_ptr<FetchMetadataOperation> self = weak_from_this().lock();
    if (!self) {
        m_logger.error("Fetch Metadata Operation not owned by a shared pointer");
        finish();
        return;
    }
    // The provider lives on this (the queue's) thread and is deleted here too.
    m_provider = new LinkMetadataProvider(limits);
    auto* poll = new QTimer(m_provider);
    QObject::connect(poll, &QTimer::timeout, m_provider, [this] { cancelIfAsked(); });
    poll->start(kCancelPoll);

    m_provider->fetch(url, [this, self](const LinkFetchResult& result) {
        if (!m_provider)
            return; // cancelled meanwhile
        {
            std::lock_guard lock(m_mutex);
            m_metadata = result.metadata;
        }
        std::exchange(m_provider, nullptr)->deleteLater();
        finish();
    });
}

void FetchMetadataOperation::cancelIfAsked()
{
    if (!isCancelled() || !m_provider)
        return;
    // Dropping the provider drops its fetch (and the callback holding us), so finish first.
    std::exchange(m_provider, nullptr)->deleteLater();
    finish();
}

} // namespace tarnwick
