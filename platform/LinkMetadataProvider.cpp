/*
 * Fetches a web page and hands its title to a callback. Calling fetch() creates a Fetch object, a
 * child of the provider, which sends one request per hop and is driven by the reply's signals and
 * two timers. The headers decide first: a redirect leads to a new request, an error status or a
 * non-HTML type ends the fetch, and an HTML body is gathered until its head is over. Success and
 * failure both go through finish(), whose m_done flag keeps the answer to one.
 */
#include "platform/LinkMetadataProvider.h"

#include "platform/HtmlTitle.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tarnwick {

namespace {

// Keeps nothing and hands out nothing.
class RefusingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    bool insertCookie(const QNetworkCookie&) override { return false; }
    bool updateCookie(const QNetworkCookie&) override { return false; }
};

bool isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isHtml(const QByteArray& mimeType)
{
    return mimeType == "text/html" || mimeType == "application/xhtml+xml";
}

// Qt stops reading from the network while the reply holds this much unread data, so a fast server
// cannot fill memory ahead of onData().
constexpr qint64 kReadBufferBytes = 64 * 1024;

} // namespace

QString linkFetchErrorName(LinkFetchError error)
{
    switch (error) {
    case LinkFetchError::None: return QStringLiteral("none");
    case LinkFetchError::UnsupportedUrl: return QStringLiteral("unsupported URL");
    case LinkFetchError::Timeout: return QStringLiteral("timed out");
    case LinkFetchError::TooManyRedirects: return QStringLiteral("too many redirects");
    case LinkFetchError::TooLarge: return QStringLiteral("too large");
    case LinkFetchError::HttpStatus: return QStringLiteral("HTTP error");
    case LinkFetchError::Network: return QStringLiteral("network error");
    }
    return {};
}

// One fetch: owns its reply and timers, deletes itself once it has answered.
// Redirects are followed here, one request per hop, so every hop is checked
// and counted the same way.
class LinkMetadataProvider::Fetch final : public QObject {
public:
    Fetch(LinkMetadataProvider* owner, const QUrl& url, Callback callback)
        : QObject(owner), m_limits(owner->m_limits), m_network(owner->m_network), m_originalUrl(url),
          m_currentUrl(url), m_callback(std::move(callback))
    {
        m_connectTimer.setSingleShot(true);
        m_connectTimer.setInterval(m_limits.connectTimeout);
        connect(&m_connectTimer, &QTimer::timeout, this, [this] {
            fail(LinkFetchError::Timeout, QStringLiteral("no answer in time"));
        });
        m_totalTimer.setSingleShot(true);
        m_totalTimer.setInterval(m_limits.totalTimeout);
        // Without accepted headers there is no body to search, so the time-out is a plain failure;
        // with them, the part read so far may already hold a title.
        connect(&m_totalTimer, &QTimer::timeout, this, [this] {
            if (m_headersAccepted)
                finishWithPartialBody(LinkFetchError::Timeout);
            else
                fail(LinkFetchError::Timeout, QStringLiteral("not done in time"));
        });
    }

    ~Fetch() override { dropReply(); }

    void start()
    {
        if (!isWebUrl(m_originalUrl)) {
            // Later, like every other answer, so callers never see it inside fetch().
            QMetaObject::invokeMethod(
                this, [this] { fail(LinkFetchError::UnsupportedUrl, QStringLiteral("only http and https")); },
                Qt::QueuedConnection);
            return;
        }
        // Started once, so it spans the redirects too; the connect timer starts afresh in
        // request() for each hop.
        m_totalTimer.start();
        request(m_originalUrl);
    }

private:
    void request(QUrl url)
    {
        url.setUserInfo({}); // never send credentials, not even ones written into the link
        url.setFragment({});
        // Kept without user info and fragment: redirects resolve against it, and it becomes the
        // url of the result.
        m_currentUrl = url;

        QNetworkRequest request(url);
        // Qt would otherwise follow redirects itself, and followRedirect() could not check or
        // count them.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setRawHeader("Accept", "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1");
        if (!m_limits.userAgent.isEmpty())
            request.setHeader(QNetworkRequest::UserAgentHeader, m_limits.userAgent);

        m_reply = m_network->get(request);
        m_reply->setReadBufferSize(kReadBufferBytes);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { onHeaders(); });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { onData(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        // authenticationRequired and proxyAuthenticationRequired stay unanswered:
        // the reply then ends with an error instead of sending credentials.
        m_connectTimer.start();
    }

    // An attribute that is not set yet converts to 0, which onHeaders() reads as no status line so
    // far.
    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    bool isRedirect() const
    {
        const int code = status();
        return (code == 301 || code == 302 || code == 303 || code == 307 || code == 308)
            && m_reply->hasRawHeader("Location");
    }

    void followRedirect()
    {
        const QByteArray location = m_reply->rawHeader("Location").trimmed();
        // A Location may be relative: "/new" seen at path "/old/page" keeps the scheme and host
        // and changes the path to "/new".
        const QUrl target = m_currentUrl.resolved(QUrl(QString::fromUtf8(location)));
        // Checked before anything is sent. User info in a redirect ends the fetch, while in the
        // address asked for it is just removed.
        if (!isWebUrl(target) || !target.userInfo().isEmpty()) {
            fail(LinkFetchError::UnsupportedUrl, QStringLiteral("redirect to an unsupported URL"));
            return;
        }
        // With the default cap of 5, the fifth redirect is followed and the sixth makes the count
        // 6 and fails. A redirect loop ends here as well.
        if (++m_redirects > m_limits.maxRedirects) {
            fail(LinkFetchError::TooManyRedirects, QStringLiteral("more than %1 redirects").arg(m_limits.maxRedirects));
            return;
        }
        dropReply(); // its body is of no use
        request(target);
    }

    // Returns true when the body of this reply is to be read.
    bool onHeaders()
    {
        // Runs for metaDataChanged and again from onData(), so a second call must not repeat the
        // work below.
        if (m_done)
            return false;
        if (m_headersAccepted)
            return true;
        if (status() == 0)
            return false; // not there yet
        if (isRedirect()) {
            followRedirect();
            return false;
        }
        const int code = status();
        // Set before the checks below and not for redirects: from here on the total time-out looks
        // for a title in m_body.
        m_headersAccepted = true;
        m_connectTimer.stop();
        if (code >= 400) {
            fail(LinkFetchError::HttpStatus, QStringLiteral("HTTP status %1").arg(code));
            return false;
        }
        const QByteArray contentType = m_reply->rawHeader("Content-Type");
        m_charset = HtmlTitle::charset(contentType);
        if (!isHtml(HtmlTitle::mimeType(contentType))) {
            succeed(std::nullopt); // nothing to read in an image or a download
            return false;
        }
        return true;
    }

    void onData()
    {
        if (!onHeaders())
            return;
        const qint64 before = m_body.size();
        // Asks for up to one byte more than the cap, which tells a body of exactly the cap from a
        // longer one: with 1048576, a size of 1048577 counts as too large.
        while (m_reply->bytesAvailable() > 0 && m_body.size() <= m_limits.maxBodyBytes)
            m_body += m_reply->read(m_limits.maxBodyBytes + 1 - m_body.size());
        if (m_body.size() > m_limits.maxBodyBytes) {
            m_body.truncate(m_limits.maxBodyBytes);
            finishWithPartialBody(LinkFetchError::TooLarge);
            return;
        }
        // Both kinds of title live in the head: once it is over, stop reading.
        const QByteArray fresh = m_body.sliced(std::max<qint64>(0, before - 6)).toLower();
        // The search covers the new bytes plus the last 6 of the old ones, so a tag split between
        // reads is found: if 100 bytes ended in "</he", the slice starts at 94 and "ad" completes
        // the tag.
        if (fresh.contains("</head") || fresh.contains("<body"))
            succeed(HtmlTitle::find(m_body, m_charset, false, m_limits.maxTitleLength));
    }

    void onFinished()
    {
        if (m_done)
            return;
        const QNetworkReply::NetworkError error = m_reply->error();
        if (error == QNetworkReply::NoError) {
            // Reads what is still buffered, since bytes can arrive together with the end; this may
            // already answer the fetch.
            onData();
            if (!m_done && m_reply) // not a redirect being followed
                succeed(HtmlTitle::find(m_body, m_charset, true, m_limits.maxTitleLength));
            return;
        }
        if (error == QNetworkReply::AuthenticationRequiredError || error == QNetworkReply::ProxyAuthenticationRequiredError
            || status() >= 400)
            fail(LinkFetchError::HttpStatus, m_reply->errorString());
        else
            fail(LinkFetchError::Network, m_reply->errorString());
    }

    // The read stopped before the end: a title already complete still counts.
    void finishWithPartialBody(LinkFetchError errorWithoutTitle)
    {
        if (auto title = HtmlTitle::find(m_body, m_charset, false, m_limits.maxTitleLength))
            succeed(std::move(title));
        else
            fail(errorWithoutTitle, linkFetchErrorName(errorWithoutTitle));
    }

    void succeed(std::optional<QString> title)
    {
        LinkFetchResult result;
        // A missing title is still a success, which is what an image or a page without one gives.
        result.metadata = LinkMetadata{m_originalUrl, m_currentUrl, std::move(title)};
        finish(result);
    }

    void fail(LinkFetchError error, const QString& text)
    {
        LinkFetchResult result;
        result.error = error;
        result.errorText = text;
        finish(result);
    }

    void finish(const LinkFetchResult& result)
    {
        if (m_done)
            return;
        // Set before the callback runs, so that a late timer or signal gets no second answer.
        m_done = true;
        m_connectTimer.stop();
        m_totalTimer.stop();
        dropReply();
        // Moved into a local, since the callable must survive while it runs even if the fetch is
        // deleted under it.
        Callback callback = std::move(m_callback);
        deleteLater();
        // Last: the callback may delete the provider, and with it this fetch.
        if (callback)
            callback(result);
    }

    void dropReply()
    {
        if (!m_reply)
            return;
        // Deletion is deferred, so the old reply could still emit; cut off, it cannot be taken for
        // the reply of the next hop.
        m_reply->disconnect(this);
        // Deleting a reply ends its transfer; abort() is avoided because this
        // may run inside the reply's own error handling.
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    const Limits m_limits;
    QNetworkAccessManager* m_network;
    const QUrl m_originalUrl;
    QUrl m_currentUrl;
    Callback m_callback;
    QNetworkReply* m_reply = nullptr;
    QTimer m_connectTimer;
    QTimer m_totalTimer;
    QByteArray m_body;
    QByteArray m_charset;
    int m_redirects = 0;
    bool m_headersAccepted = false;
    bool m_done = false;
};

LinkMetadataProvider::LinkMetadataProvider(QObject* parent) : LinkMetadataProvider(Limits{}, parent) {}

LinkMetadataProvider::LinkMetadataProvider(Limits limits, QObject* parent)
    : QObject(parent), m_limits(std::move(limits)), m_network(new QNetworkAccessManager(this))
{
    m_network->setCookieJar(new RefusingCookieJar(m_network));
    m_network->setAutoDeleteReplies(false);
}

LinkMetadataProvider::~LinkMetadataProvider()
{
    // Pending fetches go first, while the replies they own still exist.
    const QObjectList children = this->children();
    // Walks a copy, because deleting a child takes it out of the live list. The network manager is
    // a child too and is left for the base class; dynamic_cast is needed as Fetch has no Q_OBJECT
    // macro.
    for (QObject* child : children)
        if (auto fetch = dynamic_cast<Fetch*>(child))
            delete fetch;
}

void LinkMetadataProvider::fetch(const QUrl& url, Callback callback)
{
    (new Fetch(this, url, std::move(callback)))->start();
}

} // namespace tarnwick
