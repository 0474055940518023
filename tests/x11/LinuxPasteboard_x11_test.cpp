/*
 * Checks the pasteboard against real clipboard owners in other processes on the private X server,
 * and lets xclip read back what the board itself writes. The fixture builds a new board for each
 * test and keeps the helper processes it starts until the test ends. Its copy and owner helpers
 * wait until the board's change count has moved, so a test can read the contents straight after
 * them. Those waits turn the event loop, which is also how the board gets to answer other
 * processes.
 */
#include "platform/linux/LinuxPasteboard.h"
#include "tests/x11/X11Session.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// Handed to the board as its limit for an unresponsive owner. It is short because the hang test
// sits it out in full, accepting a first read from 350 ms up to just under 1400 ms.
constexpr auto kOwnerTimeout = 400ms;

class LinuxPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves board null; googletest then leaves out the test body but still runs
        // TearDown, which finds no clients.
        if (!X11Session::instance().running())
            GTEST_SKIP() << "Xvfb is not installed";
        board = std::make_unique<LinuxPasteboard>(kOwnerTimeout);
    }

    void TearDown() override
    {
        // The helper clients serve until they lose the clipboard, and hang-owner sleeps for good,
        // so they are killed rather than waited for.
        for (auto& client : clients) {
            client->kill();
            client->waitForFinished(1000);
        }
    }

    // Another application copies: xclip takes the clipboard with one target.
    void copyWithXclip(const QByteArray& data, const QString& target)
    {
        // Read before xclip starts, because the event loop turns while xclip runs and the change
        // may be counted before the call below returns.
        const qint64 before = board->changeCount();
        // The leading :: selects the free function; without it the method would call itself. A
        // failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(::copyWithXclip(data, target));
        ASSERT_TRUE(waitUntil([&] { return board->changeCount() > before; })) << "no change seen";
    }

    // Another application of ours that owns the clipboard in its own way.
    void startOwner(const QStringList& arguments)
    {
        const qint64 before = board->changeCount();
        auto& client = clients.emplace_back(std::make_unique<QProcess>());
        client->start(X11Session::clientPath(), arguments);
        ASSERT_TRUE(client->waitForStarted(2000));
        // The client prints its line after XSync has confirmed its request for the clipboard, so
        // from here only the board's own notice is awaited.
        ASSERT_TRUE(waitUntil([&] { return client->canReadLine(); }));
        ASSERT_TRUE(waitUntil([&] { return board->changeCount() > before; })) << "no change seen";
    }

    // Must go through runProgram: when the board owns the clipboard, xclip's request is answered
    // by this process's event loop, and a blocking wait would stall both sides. The marker text
    // keeps a failed paste apart from an empty one.
    QByteArray pasteWithXclip(const QString& target)
    {
        const auto result = runProgram(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                                 QStringLiteral("-t"), target, QStringLiteral("-o")});
        return result.exitCode == 0 ? result.output : QByteArray("<failed>");
    }

    std::unique_ptr<LinuxPasteboard> board;
    std::vector<std::unique_ptr<QProcess>> clients;
};

QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST_F(LinuxPasteboardTest, SeesAnotherApplicationsCopyOncePerChange)
{
    struct Case {
        const char* target;
        QByteArray data;
        QString type;
    };
    const Case cases[] = {
        {"UTF8_STRING", QStringLiteral("héllo wörld").toUtf8(), PasteboardType::string},
        {"text/html", "<b>bold</b> move", PasteboardType::html},
        {"image/png", pngBytes(), PasteboardType::png},
    };
    // Every move of the count is announced, so the capture's poll can rest.
    ASSERT_TRUE(board->announcesChanges());
    qint64 notices = 0;
    // The observer captures the local counter by reference, so it is removed before the test
    // returns.
    const int observer = board->addChangeObserver([&] { ++notices; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const qint64 before = board->changeCount();
        // No events run between reading the count and this reset, so both start from the same
        // point and must rise by the same amount.
        notices = 0;
        copyWithXclip(c.data, QString::fromLatin1(c.target));
        const qint64 after = board->changeCount();
        EXPECT_GT(after, before);
        EXPECT_EQ(board->types(), QStringList{c.type});
        EXPECT_EQ(board->data(c.type), c.data);
        // Nothing more happened: the count stays and the reads agree.
        waitUntil([] { return false; }, 100ms);
        // The condition above is never true, which turns waitUntil into a full 100 ms of event
        // handling in which a late extra change would show.
        EXPECT_EQ(board->changeCount(), after);
        EXPECT_EQ(notices, after - before);
        EXPECT_EQ(board->items().size(), 1);
    }
    board->removeChangeObserver(observer);
}

TEST_F(LinuxPasteboardTest, PasswordManagerHintRaisesTheConcealedMarker)
{
    startOwner({QStringLiteral("offer"), QStringLiteral("UTF8_STRING=hunter2"),
                QStringLiteral("x-kde-passwordManagerHint=secret")});
    // The hint shows up only as the concealed marker, after the text type; its own target name
    // must not be listed as a type.
    EXPECT_EQ(board->types(), (QStringList{PasteboardType::string, PasteboardType::concealed}));
    EXPECT_EQ(board->string(PasteboardType::string), QStringLiteral("hunter2"));
}

TEST_F(LinuxPasteboardTest, UrlListBecomesOneItemPerUrl)
{
    // The CRLF-separated list must give two items, in order. TIMESTAMP and SAVE_TARGETS are
    // offered alongside it and must add no type to either.
    startOwner({QStringLiteral("offer"), QStringLiteral("text/uri-list=file:///tmp/a%20b\r\nhttps://example.com/\r\n"),
                QStringLiteral("TIMESTAMP=0"), QStringLiteral("SAVE_TARGETS=")});
    const QList<PasteboardItem> items = board->items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].types(), QStringList{PasteboardType::fileURL});
    EXPECT_EQ(items[1].types(), QStringList{PasteboardType::url});
    // The https address is expected here too, although its item carries the url type and not
    // fileURL.
    EXPECT_EQ(board->fileURLs(), (QList<QUrl>{QUrl(QStringLiteral("file:///tmp/a%20b")), QUrl(QStringLiteral("https://example.com/"))}));
}

TEST_F(LinuxPasteboardTest, OwnerThatNeverAnswersCostsOneBoundedWait)
{
    startOwner({QStringLiteral("hang-owner")});

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(board->items().isEmpty());
    // restart() returns the time of the first read and begins the next measurement, which then
    // covers types() and totalDataSize() together.
    const qint64 first = timer.restart();
    EXPECT_GE(first, kOwnerTimeout.count() - 50);
    EXPECT_LT(first, kOwnerTimeout.count() + 1000);

    EXPECT_TRUE(board->types().isEmpty());
    EXPECT_EQ(board->totalDataSize(), 0);
    // Well under the 400 ms limit, so this passes only if the failed read is remembered for that
    // change.
    EXPECT_LT(timer.elapsed(), 100) << "a second read of the same change waited again";

    // The next copy of a live owner reads as usual.
    copyWithXclip("after the hang", QStringLiteral("UTF8_STRING"));
    timer.restart();
    EXPECT_EQ(board->string(PasteboardType::string), QStringLiteral("after the hang"));
    EXPECT_LT(timer.elapsed(), kOwnerTimeout.count());
}

TEST_F(LinuxPasteboardTest, OurWriteCountsOnceAndOthersReadIt)
{
    const qint64 start = board->changeCount();
    qint64 notices = 0;
    const int observer = board->addChangeObserver([&] { ++notices; });
    // Clearing, writing and setData each add exactly one: from a start of 10 the counts are 11, 12
    // and 13, with three notices.
    EXPECT_EQ(board->clearContents(), start + 1);
    const qint64 written = board->writeItems({
        PasteboardItem{{PasteboardType::html, "<i>ours</i>"}, {PasteboardType::string, "ours"},
                       {QStringLiteral("com.example.private"), "p"}},
        PasteboardItem{{PasteboardType::fileURL, "file:///tmp/x"}},
    });
    EXPECT_EQ(written, start + 2);
    EXPECT_TRUE(board->setData("more", QStringLiteral("com.example.more")));
    const qint64 last = board->changeCount();
    EXPECT_EQ(last, start + 3);

    // Text and HTML come from the first item, the URI list from the second, where the file URL
    // gains a closing CRLF.
    EXPECT_EQ(pasteWithXclip(QStringLiteral("UTF8_STRING")), QByteArray("ours"));
    EXPECT_EQ(pasteWithXclip(QStringLiteral("text/html")), QByteArray("<i>ours</i>"));
    EXPECT_EQ(pasteWithXclip(QStringLiteral("text/uri-list")), QByteArray("file:///tmp/x\r\n"));
    // The three pastes above kept the event loop turning, so a delayed notice of our own ownership
    // would have been counted by now.
    EXPECT_EQ(board->changeCount(), last) << "our own write was counted again";
    EXPECT_EQ(notices, last - start);
    board->removeChangeObserver(observer);

    // Reading our own contents gives back exactly what was written.
    const QList<PasteboardItem> items = board->items();
    ASSERT_EQ(items.size(), 2);
    // The type added by setData joins the first item, after the types it was written with.
    EXPECT_EQ(items[0].types(), (QStringList{PasteboardType::html, PasteboardType::string, QStringLiteral("com.example.private"),
                                             QStringLiteral("com.example.more")}));
    EXPECT_EQ(items[1].data(PasteboardType::fileURL), QByteArray("file:///tmp/x"));

    // Another application's copy ends our contents; setData is then refused.
    copyWithXclip("theirs", QStringLiteral("UTF8_STRING"));
    EXPECT_EQ(board->string(PasteboardType::string), QStringLiteral("theirs"));
    EXPECT_FALSE(board->setData("x", PasteboardType::html));
}
