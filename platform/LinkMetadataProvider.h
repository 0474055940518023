#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tarnwick {

// What a page says about itself.
struct LinkMetadata {
    QUrl originalUrl;             // the URL asked for
    QUrl url;                     // where the page was found, after redirects
    std::optional<QString> title; // none when the page has none (or is not HTML)
};

enum class LinkFetchError {
    None,
    UnsupportedUrl,   // not http or https, no host, or a redirect elsewhere
    Timeout,          // no answer within the connect time-out, or not done within the total one
    TooManyRedirects, // more than the redirect cap, or a loop
    TooLarge,         // the byte cap was reached before any title was complete
    HttpStatus,       // the server answered 4xx or 5xx (including an unanswered 401/407)
    Network,          // anything else the network layer reports
};

struct LinkFetchResult {
    std::optional<LinkMetadata> metadata; // none exactly when the fetch failed
    LinkFetchError error = LinkFetchError::None;
    QString errorText;
};

// Fetches the title of a web page, and nothing else: no images, icons or
// other resources. Only http and https; connect and total time-outs, a cap on
// the body bytes read and on redirects; no cookies are kept or sent, no
// credentials are given (user info in a URL is dropped), nothing is cached.
//
// Titles come from HTML and XHTML bodies only; any other content type gives
// metadata without a title. A body is read until its head ends, it ends, or
// the byte cap; when the read stops early (cap or total time-out), a title
// already complete in what was read is used, else the fetch fails.
//
// Lives on, and is used from, one thread that runs a Qt event loop. The
// callback runs on that thread, later (never inside fetch()), exactly once per
// fetch - unless the provider is destroyed first, which drops pending fetches
// without calling them.
class LinkMetadataProvider : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds connectTimeout{10'000}; // until the response headers, per redirect hop
        std::chrono::milliseconds totalTimeout{20'000};   // the whole fetch
        qint64 maxBodyBytes = 1 << 20;
        int maxRedirects = 5;
        int maxTitleLength = 512; // UTF-16 units
        QByteArray userAgent;     // empty: the network layer's default
    };
    using Callback = std::function<void(const LinkFetchResult&)>;

    explicit LinkMetadataProvider(QObject* parent = nullptr);
    explicit LinkMetadataProvider(Limits limits, QObject* parent = nullptr);
    ~LinkMetadataProvider() override;

    const Limits& limits() const { return m_limits; }

    void fetch(const QUrl& url, Callback callback);

private:
    class Fetch;

    Limits m_limits;
    QNetworkAccessManager* m_network = nullptr;
};

QString linkFetchErrorName(LinkFetchError error);

} // namespace tarnwick
