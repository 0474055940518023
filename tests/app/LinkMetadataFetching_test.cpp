/*
 * Runs metadata fetches for links against a loopback HTTP server, first as single operations on a
 * queue and then through the class that queues fetches and hands the titles to a callback. One
 * fixture holds the server and its routes; a second adds a queue, the fetching object and a list
 * that collects the callback's results. Completion is expected on the GUI thread, so the tests
 * mostly wait by spinning until a condition holds. Log entries are shared by the whole process, so
 * the fixture clears them before each test that compares messages.
 */
#include "app/LinkMetadataFetching.h"

#include "app/FetchMetadataOperation.h"
#include "platform/OperationQueue.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/SpinUntil.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using tarnwick::EntityKind;
using tarnwick::FetchMetadataOperation;
using tarnwick::LinkMetadataFetching;
using tarnwick::LinkMetadataProvider;
using tarnwick::Logger;
using tarnwick::ObjectID;
using tarnwick::OperationQueue;
using tarnwick::test::LoopbackHttpServer;
using tarnwick::test::spinUntil;

namespace {

// Loopback connects quickly, so for a route that never answers it is the 800 ms total that ends
// the fetch. Longer limits would slow down each silent case by the same amount.
LinkMetadataProvider::Limits testLimits()
{
    LinkMetadataProvider::Limits limits;
    limits.connectTimeout = 300ms;
    limits.totalTimeout = 800ms;
    return limits;
}

// Keeps the order of recentEntries(), so comparing the result with a list checks the sequence of
// messages as well as their text.
QStringList messages(const QString& category)
{
    QStringList out;
    for (const auto& e : Logger::recentEntries())
        if (e.category == category)
            out.append(e.message);
    return out;
}

class LinkMetadataTest : public ::testing::Test {
protected:
    LinkMetadataTest()
    {
        // Entries logged by an earlier test would otherwise end up in the lists that are compared
        // as a whole.
        Logger::clearRecentEntries();
        // SavesWhatThePageAnswered searches the log for the word Secret, so a new title here needs
        // a new search there.
        server.route("/titled", 200, {{"Content-Type", "text/html"}}, "<title>Secret Page Title</title>");
        server.route("/untitled", 200, {{"Content-Type", "text/html"}}, "<p>no head at all</p>");
        // Accepts the request and never responds, so such a fetch ends only by its time limit or
        // by being stopped.
        server.route("/silent", [](QTcpSocket*, const LoopbackHttpServer::Request&) {});
    }

    std::shared_ptr<FetchMetadataOperation> operationFor(const QByteArray& path)
    {
        auto op = std::make_shared<FetchMetadataOperation>();
        op->setUrl(server.url(path));
        op->setLimits(testLimits());
        return op;
    }

    LoopbackHttpServer server;
};

// Holds one call of the callback. An empty title is a real result, from a page that has none, and
// differs from no call at all.
struct Rename {
    ObjectID id;
    std::optional<QString> title;
};

class LinkMetadataFetchingTest : public LinkMetadataTest {
protected:
    // The member initialisers have run before this body, so fetching already exists.
    LinkMetadataFetchingTest() { fetching->setFetchLimits(testLimits()); }

    // Must stay declared before fetching. The callback appends here, and members are destroyed in
    // reverse order, so fetching goes first, then the queue it uses, then this list.
    std::vector<Rename> renames;
    OperationQueue queue{u"syncQueue"_s};
    std::unique_ptr<LinkMetadataFetching> fetching = std::make_unique<LinkMetadataFetching>(
        queue, [this](const ObjectID& id, const std::optional<QString>& title) {
            // The list has no lock and the tests read it on the GUI thread, so a callback on
            // another thread would be a data race too.
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            renames.push_back({id, title});
        });
};

TEST_F(LinkMetadataTest, OperationStoresTheAnswerAndCompletesOnTheGuiThread)
{
    struct Case {
        QByteArray path;
        bool hasMetadata;
        std::optional<QString> title;
    };
    // A page without a title still gives metadata, with the title left empty. A path without a
    // route and a route that never answers give no metadata at all.
    const Case cases[] = {
        {"/titled", true, u"Secret Page Title"_s},
        {"/untitled", true, std::nullopt},
        {"/missing", false, std::nullopt},
        {"/silent", false, std::nullopt},
    };
    OperationQueue queue;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto op = operationFor(c.path);
        std::atomic<bool> completedOnGui = false;
        // The flag becomes true only when the block runs on the GUI thread, so completion on
        // another thread shows up as a failed wait.
        op->setCompletionBlock([&] { completedOnGui = QThread::currentThread() == QCoreApplication::instance()->thread(); });
        queue.addOperation(op);
        ASSERT_TRUE(spinUntil([&] { return completedOnGui.load(); }));
        EXPECT_TRUE(op->isFinished());
        EXPECT_FALSE(op->isExecuting());
        const auto metadata = op->metadata();
        ASSERT_EQ(metadata.has_value(), c.hasMetadata);
        if (metadata) {
            EXPECT_EQ(metadata->title, c.title);
            EXPECT_EQ(metadata->originalUrl, server.url(c.path));
        }
    }
}

TEST_F(LinkMetadataTest, OperationLogsItsLifeAndFailsOnTheInitialUrl)
{
    {
        // The inner scope drops both the queue and the test's own reference to the operation. The
        // deinit message can come only after the last reference is gone.
        OperationQueue queue;
        auto op = std::make_shared<FetchMetadataOperation>();
        EXPECT_EQ(op->url().scheme(), u"file"_s);
        queue.addOperation(op);
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_FALSE(op->metadata());
    }
    // The result is ignored on purpose: if a message is missing after two seconds, the comparison
    // below fails and prints the list.
    spinUntil([] { return messages(u"FetchMetadataOperation"_s).size() >= 3; }, 2s);
    EXPECT_EQ(messages(u"FetchMetadataOperation"_s),
              QStringList({u"Fetch Metadata Operation Created"_s, u"Fetch Metadata Operation Start"_s,
                           u"Fetch Metadata Operation deinit"_s}));
}

TEST_F(LinkMetadataTest, WorkQueuedBehindAFetchWaitsForTheAnswer)
{
    server.route("/slow", [](QTcpSocket* socket, const LoopbackHttpServer::Request&) {
        // With the socket as context object, the timer does not fire once the socket has been
        // destroyed.
        QTimer::singleShot(200ms, socket, [socket] {
            LoopbackHttpServer::respond(socket, 200, {{"Content-Type", "text/html"}}, "<title>Slow</title>");
        });
    });
    OperationQueue queue;
    auto first = operationFor("/slow");
    auto second = operationFor("/titled");
    std::atomic<bool> bothFinishedBeforeBlock = false;
    queue.addOperation(first);
    queue.addOperation(second);
    // The states are read inside the block, at the moment it runs. Reading them after the wait
    // would not show whether the block had really been held back.
    auto block = queue.addOperation([&] { bothFinishedBeforeBlock = first->isFinished() && second->isFinished(); });
    ASSERT_TRUE(spinUntil([&] { return block->isFinished(); }));
    EXPECT_TRUE(bothFinishedBeforeBlock);
    // Guards the index below. The slow path must come first, although the second page could have
    // answered at once.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].path, "/slow");
    EXPECT_EQ(first->metadata()->title, u"Slow"_s);
}

TEST_F(LinkMetadataTest, ShuttingTheQueueDownEndsARunningFetch)
{
    auto op = std::make_shared<FetchMetadataOperation>();
    op->setUrl(server.url("/silent"));
    // With both limits at 60 s and the shutdown timeout at 10 s, a fetch that ends here was ended
    // by the queue and not by its own limits.
    LinkMetadataProvider::Limits slow;
    slow.connectTimeout = slow.totalTimeout = 60s;
    op->setLimits(slow);
    {
        OperationQueue queue;
        queue.setShutdownTimeout(10s);
        queue.addOperation(op);
        // Waits for an open connection as well as the executing state, so the queue is destroyed
        // in the middle of a fetch.
        ASSERT_TRUE(spinUntil([&] { return op->isExecuting() && server.connections() > 0; }));
    }
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->metadata());
}

TEST_F(LinkMetadataFetchingTest, SavesWhatThePageAnswered)
{
    struct Case {
        QByteArray path;
        bool saved;
        std::optional<QString> title;
        const char* savingLine;
    };
    const Case cases[] = {
        {"/titled", true, u"Secret Page Title"_s, "Saving metadata for <private>"},
        {"/untitled", true, std::nullopt, "Saving metadata for <private>"},
        {"/missing", false, std::nullopt, nullptr},
        {"/silent", false, std::nullopt, nullptr},
    };
    qint64 row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        renames.clear();
        Logger::clearRecentEntries();
        const ObjectID id(EntityKind::PasteItem, ++row);
        fetching->enqueueMetadataFetch(server.url(c.path), id);
        // Failed fetches never reach the callback, so the wait is for the completion message,
        // which all four cases log.
        ASSERT_TRUE(spinUntil([&] {
            return messages(u"SyncDelegate"_s).contains(u"Fetching metadata for <private> is completed"_s);
        }));
        // Delivers events still pending after that message, so a late rename is counted, including
        // one that should not have been made.
        QCoreApplication::processEvents();
        ASSERT_EQ(renames.size(), c.saved ? 1u : 0u);
        if (c.saved) {
            EXPECT_EQ(renames[0].id, id);
            EXPECT_EQ(renames[0].title, c.title);
        }
        QStringList expected = {u"Add url <private> to fetch metadata queue"_s,
                                u"Fetching metadata for <private> is completed"_s};
        if (c.savingLine)
            expected.append(QString::fromUtf8(c.savingLine));
        EXPECT_EQ(messages(u"SyncDelegate"_s), expected);
        // Looks at all categories, so neither the server's address nor the page title may be
        // logged by any class involved.
        for (const auto& e : Logger::recentEntries()) {
            EXPECT_FALSE(e.message.contains(u"127.0.0.1"_s)) << e.message.toStdString();
            EXPECT_FALSE(e.message.contains(u"Secret"_s)) << e.message.toStdString();
        }
    }
}

TEST_F(LinkMetadataFetchingTest, FetchesLinksOneAfterAnotherInCopyOrder)
{
    fetching->enqueueMetadataFetch(server.url("/untitled"), ObjectID(EntityKind::PasteItem, 1));
    fetching->enqueueMetadataFetch(server.url("/titled"), ObjectID(EntityKind::PasteItem, 2));
    // The untitled page counts as well, with an empty title, so two entries are expected and their
    // rows show the order.
    ASSERT_TRUE(spinUntil([&] { return renames.size() == 2; }));
    EXPECT_EQ(renames[0].id.row(), 1);
    EXPECT_EQ(renames[1].id.row(), 2);
    EXPECT_EQ(renames[1].title, u"Secret Page Title"_s);
}

TEST_F(LinkMetadataFetchingTest, WritesNothingOnceTheDelegateIsGone)
{
    server.route("/slow", [](QTcpSocket* socket, const LoopbackHttpServer::Request&) {
        QTimer::singleShot(100ms, socket, [socket] {
            LoopbackHttpServer::respond(socket, 200, {{"Content-Type", "text/html"}}, "<title>Late</title>");
        });
    });
    fetching->enqueueMetadataFetch(server.url("/slow"), ObjectID(EntityKind::PasteItem, 1));
    // Once the request has arrived, 100 ms remain before the answer, and the reset below falls
    // into that gap.
    ASSERT_TRUE(spinUntil([&] { return !server.requests().isEmpty(); }));
    fetching.reset();
    queue.waitUntilAllOperationsAreFinished();
    // The condition is never true, so this just keeps spinning for 100 ms and gives a late
    // callback the chance to appear.
    spinUntil([] { return false; }, 100ms);
    EXPECT_TRUE(renames.empty());
}

} // namespace
