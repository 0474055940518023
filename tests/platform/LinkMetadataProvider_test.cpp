#include "platform/LinkMetadataProvider.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/SpinUntil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tarnwick::LinkFetchError;
using tarnwick::LinkFetchResult;
using tarnwick::LinkMetadataProvider;
using tarnwick::test::LoopbackHttpServer;
using tarnwick::test::spinUntil;

namespace {

constexpr int kMaxRedirects = 3;
constexpr qint64 kMaxBodyBytes = 64 * 1024;

LinkMetadataProvider::Limits testLimits()
{
    LinkMetadataProvider::Limits limits;
    limits.connectTimeout = 300ms;
    limits.totalTimeout = 800ms;
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.maxRedirects = kMaxRedirects;
    return limits;
}

const LoopbackHttpServer::Headers kHtml = {{"Content-Type", "text/html"}};

class LinkMetadataProviderTest : public ::testing::Test {
protected:
    // Runs the event loop until the callback, then a little longer to catch a second call.
    LinkFetchResult fetch(const QUrl& url)
    {
        int calls = 0;
        LinkFetchResult result;
        QEventLoop loop;
        provider.fetch(url, [&](const LinkFetchResult& r) {
            ++calls;
            result = r;
            loop.quit();
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
        watchdog.start(10s);
        loop.exec();
        EXPECT_TRUE(watchdog.isActive()) << "no answer";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result.metadata.has_value(), result.error == LinkFetchError::None);
        return result;
    }

    static std::string titleOf(const LinkFetchResult& r)
    {
        if (!r.metadata)
            return "failed: " + tarnwick::linkFetchErrorName(r.error).toStdString();
        return r.metadata->title ? r.metadata->title->toStdString() : std::string("<no title>");
    }

    bool anyRequestHas(const QByteArray& header) const
    {
        for (const auto& r : server.requests())
            if (r.headers.contains(header))
                return true;
        return false;
    }

    LoopbackHttpServer server;
    LinkMetadataProvider provider{testLimits()};
};

TEST_F(LinkMetadataProviderTest, ReadsTitlesOfHtmlPagesOnly)
{
    struct Case {
        QByteArray path;
        int status;
        QByteArray contentType;
        QByteArray body;
        std::string expected;
    };
    const Case cases[] = {
        {"/title", 200, "text/html", "<html><head><title> Plain  page </title></head><body>x</body></html>", "Plain page"},
        {"/og", 200, "text/html; charset=utf-8",
         "<head><title>Plain</title><meta property=\"og:title\" content=\"Open &amp; Graph\"></head>", "Open & Graph"},
        {"/latin1", 200, "text/html; charset=ISO-8859-1", "<title>Caf\xE9 &eacute;</title>", "Caf\u00E9 \u00E9"},
        {"/meta-charset", 200, "text/html", "<meta charset=shift_jis><title>\x93\xFA\x96\x7B</title>", "\u65E5\u672C"},
        {"/xhtml", 200, "application/xhtml+xml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><title>X</title></html>", "X"},
        {"/untitled", 200, "text/html", "<html><body>no head</body></html>", "<no title>"},
        {"/pdf", 200, "application/pdf", "<title>not read</title>", "<no title>"},
        {"/no-type", 200, "", "<title>not read</title>", "<no title>"},
        {"/missing", 404, "text/html", "<title>404 Not Found</title>", "failed: HTTP error"},
        {"/broken", 500, "text/html", "<title>Oops</title>", "failed: HTTP error"},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer::Headers headers;
        if (!c.contentType.isEmpty())
            headers.append({"Content-Type", c.contentType});
        server.route(c.path, c.status, headers, c.body);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const LinkFetchResult r = fetch(server.url(c.path));
        EXPECT_EQ(titleOf(r), c.expected);
        if (r.metadata) {
            EXPECT_EQ(r.metadata->url, server.url(c.path));
            EXPECT_EQ(r.metadata->originalUrl, server.url(c.path));
        }
    }
}

TEST_F(LinkMetadataProviderTest, StopsSlowAndEndlessPages)
{
    const QByteArray title = "<html><head><title>Early</title>";
    server.route("/silent", [](QTcpSocket*, const LoopbackHttpServer::Request&) {});
    server.route("/stalled-before-title", [](QTcpSocket* s, const auto&) { LoopbackHttpServer::respondAndStall(s, kHtml, "<html><head><ti"); });
    server.route("/stalled-after-title", [&](QTcpSocket* s, const auto&) { LoopbackHttpServer::respondAndStall(s, kHtml, title); });
    server.route("/endless", [](QTcpSocket* s, const auto&) { LoopbackHttpServer::respondEndless(s, kHtml, "<html><head><!-- "); });
    server.route("/endless-after-title", [&](QTcpSocket* s, const auto&) { LoopbackHttpServer::respondEndless(s, kHtml, title); });
    server.route("/endless-image", [](QTcpSocket* s, const auto&) {
        LoopbackHttpServer::respondEndless(s, {{"Content-Type", "image/png"}}, {});
    });
    const struct {
        QByteArray path;
        std::string expected;
    } cases[] = {
        {"/silent", "failed: timed out"},
        {"/stalled-before-title", "failed: timed out"},
        {"/stalled-after-title", "Early"},
        {"/endless", "failed: too large"},
        {"/endless-after-title", "Early"},
        {"/endless-image", "<no title>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(titleOf(fetch(server.url(c.path))), c.expected);
        EXPECT_TRUE(spinUntil([&] { return server.openConnections() == 0; })) << "transfer not ended";
    }
}

TEST_F(LinkMetadataProviderTest, FollowsRedirectsWithinTheCapToWebUrlsOnly)
{
    const auto redirect = [this](const QByteArray& path, const QByteArray& location) {
        server.route(path, 302, {{"Location", location}}, {});
    };
    server.route("/page", 200, kHtml, "<title>Landed</title>");
    redirect("/one", "/two");
    redirect("/two", server.url("/page").toEncoded());
    redirect("/loop", "/loop");
    redirect("/ping", "/pong");
    redirect("/pong", "/ping");
    redirect("/to-file", "file:///etc/hostname");
    redirect("/to-credentials", "http://user:secret@127.0.0.1:" + QByteArray::number(server.port()) + "/page");
    QByteArray chain = "/page";
    for (int i = kMaxRedirects; i > 0; --i) {
        const QByteArray from = "/chain" + QByteArray::number(i);
        redirect(from, chain);
        chain = from;
    }
    const struct {
        QByteArray path;
        std::string expected;
        qsizetype maxRequests;
    } cases[] = {
        {"/one", "Landed", 3},
        {chain, "Landed", kMaxRedirects + 1},
        {"/loop", "failed: too many redirects", kMaxRedirects + 1},
        {"/ping", "failed: too many redirects", kMaxRedirects + 1},
        {"/to-file", "failed: unsupported URL", 1},
        {"/to-credentials", "failed: unsupported URL", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const qsizetype before = server.requests().size();
        const LinkFetchResult r = fetch(server.url(c.path));
        EXPECT_EQ(titleOf(r), c.expected);
        EXPECT_LE(server.requests().size() - before, c.maxRequests);
        if (r.metadata) {
            EXPECT_EQ(r.metadata->url, server.url("/page"));
        }
    }
    EXPECT_FALSE(anyRequestHas("authorization"));
}

TEST_F(LinkMetadataProviderTest, RefusesOtherSchemesWithoutTouchingTheNetwork)
{
    const QString port = QString::number(server.port());
    const QString urls[] = {
        u"ftp://127.0.0.1:"_s + port + u"/"_s,
        u"file:///etc/hostname"_s,
        u"data:text/html,<title>x</title>"_s,
        u"javascript:alert(1)"_s,
        u"ws://127.0.0.1:"_s + port + u"/"_s,
        u"http:///no-host"_s,
        u"127.0.0.1:"_s + port,
        QString(),
    };
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(fetch(QUrl(url)).error, LinkFetchError::UnsupportedUrl);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(LinkMetadataProviderTest, KeepsNoCookies)
{
    server.route("/login", 302, {{"Set-Cookie", "session=s3cret; Path=/"}, {"Location", "/home"}}, {});
    server.route("/home", 200, {{"Content-Type", "text/html"}, {"Set-Cookie", "seen=1; Path=/"}}, "<title>Home</title>");
    EXPECT_EQ(titleOf(fetch(server.url("/login"))), "Home");
    EXPECT_EQ(titleOf(fetch(server.url("/home"))), "Home");
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_FALSE(anyRequestHas("cookie"));
}

TEST_F(LinkMetadataProviderTest, GivesNoCredentials)
{
    server.route("/private", 401, {{"WWW-Authenticate", "Basic realm=\"inner\""}, {"Content-Type", "text/html"}},
                 "<title>Sign in</title>");
    QUrl withUser = server.url("/private");
    withUser.setUserInfo(u"user:secret"_s);
    for (const QUrl& url : {server.url("/private"), withUser}) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_EQ(fetch(url).error, LinkFetchError::HttpStatus);
    }
    EXPECT_FALSE(server.requests().isEmpty());
    EXPECT_FALSE(anyRequestHas("authorization"));
}

TEST_F(LinkMetadataProviderTest, DestroyingTheProviderDropsPendingFetches)
{
    server.route("/silent", [](QTcpSocket*, const LoopbackHttpServer::Request&) {});
    int calls = 0;
    {
        LinkMetadataProvider doomed(testLimits());
        doomed.fetch(server.url("/silent"), [&](const LinkFetchResult&) { ++calls; });
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        doomed.fetch(QUrl(u"file:///etc/hostname"_s), [&](const LinkFetchResult&) { ++calls; });
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(calls, 0);
}

} // namespace
