/*
 * Checks the pasteboard through its in-memory implementation: who owns the contents, how the
 * change count moves, how reads search the items, when data is fetched and how often a stuck owner
 * is waited for. Here setContents plays another application taking the board, while clearContents
 * and writeItems act as this one, and what a write does depends on which of the two came last.
 * Boards are local to their test except in the final one, which uses the process-wide named and
 * general boards.
 */
#include "platform/Pasteboard.h"
#include "platform/memory/MemoryPasteboard.h"
#include "tests/platform/PrintQt.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

const QString kText = PasteboardType::string;
const QString kHtml = PasteboardType::html;
const QString kFileURL = PasteboardType::fileURL;
const QString kURL = PasteboardType::url;

// Items as (type, data) lists, for comparing whole boards.
QList<QList<PasteboardItem::Representation>> contents(const Pasteboard& board)
{
    // Keeps the order of items and of types within an item, so a comparison fails when either
    // differs.
    QList<QList<PasteboardItem::Representation>> result;
    for (const PasteboardItem& item : board.items())
        result.append(item.representations());
    return result;
}

} // namespace

TEST(Pasteboard, WritesFollowOwnership)
{
    using Rep = PasteboardItem::Representation;
    // `expected` and `changeCount` describe a fresh board, which starts at 0, after `steps` has
    // run on it.
    struct Case {
        const char* name;
        std::function<void(MemoryPasteboard&)> steps;
        QList<QList<Rep>> expected;
        qint64 changeCount;
    };
    const PasteboardItem text{{kText, "one"}};
    const PasteboardItem html{{kHtml, "<b>two</b>"}, {kText, "two"}};
    const Case cases[] = {
        {"clear empties the board", [&](MemoryPasteboard& b) { b.setContents({text}); b.clearContents(); }, {}, 2},
        {"writes after a clear append", [&](MemoryPasteboard& b) {
             // The clear takes ownership, so both writes append. One count for the clear and one
             // for each write gives 3.
             b.clearContents();
             b.writeItems({text});
             b.writeItems({html});
         }, {{{kText, "one"}}, {{kHtml, "<b>two</b>"}, {kText, "two"}}}, 3},
        {"a write replaces another application's contents", [&](MemoryPasteboard& b) {
             // The write meets contents it does not own and replaces them. That is one change, not
             // a clear plus a write, so the count ends at 2.
             b.setContents({html});
             b.writeItems({text});
         }, {{{kText, "one"}}}, 2},
        {"setData puts every type on the first item", [&](MemoryPasteboard& b) {
             // A clear and three setData calls give 4. The second text value replaces "a" in
             // place, so text stays ahead of html although it was set last.
             b.clearContents();
             EXPECT_TRUE(b.setData("a", kText));
             EXPECT_TRUE(b.setData("<i>a</i>", kHtml));
             EXPECT_TRUE(b.setData("b", kText));
         }, {{{kText, "b"}, {kHtml, "<i>a</i>"}}}, 4},
        {"setData is refused on another application's contents", [&](MemoryPasteboard& b) {
             // A refused setData leaves the count alone too: the 1 comes from setContents.
             b.setContents({text});
             EXPECT_FALSE(b.setData("x", kHtml));
         }, {{{kText, "one"}}}, 1},
        {"an empty write still counts", [&](MemoryPasteboard& b) { b.clearContents(); b.writeItems({}); }, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPasteboard board;
        c.steps(board);
        EXPECT_EQ(contents(board), c.expected);
        EXPECT_EQ(board.changeCount(), c.changeCount);
    }
}

TEST(Pasteboard, WriteReturnsTheCountAfterIt)
{
    MemoryPasteboard board;
    // Starting at 41 shows that the returned number is the board's own count and not a tally of
    // writes.
    board.setChangeCount(41);
    EXPECT_EQ(board.clearContents(), 42);
    EXPECT_EQ(board.writeItems({PasteboardItem{{kText, "x"}}}), 43);
    EXPECT_EQ(board.changeCount(), 43);
}

TEST(Pasteboard, WrittenItemsKeepTheirBytes)
{
    MemoryPasteboard source;
    source.setContents({PasteboardItem{{kText, "first"}}});
    const QList<PasteboardItem> read = source.items();

    MemoryPasteboard target;
    target.writeItems(read);
    // The source changes only after the write, so the target must already hold its own bytes
    // instead of looking them up in the source.
    source.setContents({PasteboardItem{{kText, "second"}}});
    EXPECT_EQ(target.string(kText), QStringLiteral("first"));
}

TEST(Pasteboard, ReadsTypesAndDataAcrossItems)
{
    MemoryPasteboard board;
    board.setContents({
        PasteboardItem{{kHtml, "<p>a</p>"}, {kText, "a"}},
        PasteboardItem{{kText, "b"}, {kFileURL, "file:///tmp/b"}},
        PasteboardItem{{QStringLiteral("com.example.bad"), QByteArray("\xff\xfe", 2)}},
    });
    // Types come in the order first met across the items, and the text type of the second item is
    // not repeated.
    EXPECT_EQ(board.types(), (QStringList{kHtml, kText, kFileURL, QStringLiteral("com.example.bad")}));
    // The caller's order decides: concealed is absent, so the file URL wins although text comes
    // earlier on the board.
    EXPECT_EQ(board.availableType({PasteboardType::concealed, kFileURL, kText}), kFileURL);
    EXPECT_EQ(board.availableType({PasteboardType::concealed}), std::nullopt);
    EXPECT_EQ(board.string(kText), QStringLiteral("a")); // the first item that has it
    // The bytes are there but are not valid UTF-8, so the read gives nothing rather than text with
    // replacement characters.
    EXPECT_EQ(board.string(QStringLiteral("com.example.bad")), std::nullopt);
    EXPECT_EQ(board.data(PasteboardType::rtf), std::nullopt);
    // Counts the bytes of each representation on each item, with text counted on both items that
    // have it: 25 in total.
    EXPECT_EQ(board.totalDataSize(), 8 + 1 + 1 + 13 + 2);
}

TEST(Pasteboard, FileURLsOfItems)
{
    struct Case {
        const char* name;
        QList<PasteboardItem> items;
        QList<QUrl> expected;
    };
    // An item without a URL type is skipped, but one whose URL does not parse empties the whole
    // result, including the good file URL before it.
    const Case cases[] = {
        {"empty board", {}, {}},
        {"file and link items, text skipped",
         {PasteboardItem{{kFileURL, "file:///tmp/a%20b.txt"}}, PasteboardItem{{kText, "no url"}},
          PasteboardItem{{kURL, "https://example.com/x"}}},
         {QUrl(QStringLiteral("file:///tmp/a%20b.txt")), QUrl(QStringLiteral("https://example.com/x"))}},
        {"a URL that does not parse spoils the list",
         {PasteboardItem{{kFileURL, "file:///tmp/a"}}, PasteboardItem{{kURL, "not a url"}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPasteboard board;
        board.setContents(c.items);
        EXPECT_EQ(board.fileURLs(), c.expected);
    }
}

TEST(Pasteboard, FetchesEachAskedTypeOnce)
{
    MemoryPasteboard board;
    QStringList fetched;
    board.setFetchObserver([&](const QString& type) { fetched.append(type); });
    board.setContents({PasteboardItem{{kHtml, "<p>a</p>"}, {kText, "a"}, {PasteboardType::png, "PNG"}}});

    const QList<PasteboardItem> items = board.items();
    // The copy shares what the original has fetched: text is read through both, yet appears once
    // in `fetched`. The png is never asked for and a missing type triggers no fetch, so neither is
    // listed.
    const PasteboardItem copy = items.first();
    EXPECT_EQ(items.first().data(kText), QByteArray("a"));
    EXPECT_EQ(copy.data(kText), QByteArray("a"));
    EXPECT_EQ(copy.data(kHtml), QByteArray("<p>a</p>"));
    EXPECT_EQ(copy.data(QStringLiteral("public.missing")), std::nullopt);
    EXPECT_EQ(fetched, (QStringList{kText, kHtml}));
}

TEST(Pasteboard, HangingOwnerCostsOneWaitPerChange)
{
    MemoryPasteboard board;
    int hookRuns = 0;
    board.setWaitHook([&] { ++hookRuns; });
    board.setOwnerHangs(true);
    board.setContents({PasteboardItem{{kText, "stuck"}}});

    // The first read uses up the one bounded wait for this change; the reads after it come back
    // empty without waiting again.
    EXPECT_TRUE(board.items().isEmpty());
    EXPECT_TRUE(board.types().isEmpty());
    EXPECT_EQ(board.totalDataSize(), 0);
    EXPECT_EQ(board.boundedWaits(), 1);

    board.setContents({PasteboardItem{{kText, "still stuck"}}});
    EXPECT_FALSE(board.hasType(kText));
    EXPECT_EQ(board.boundedWaits(), 2);
    EXPECT_EQ(hookRuns, 2);

    // Once the owner answers, the same contents can be read without another setContents.
    board.setOwnerHangs(false);
    EXPECT_EQ(board.string(kText), QStringLiteral("still stuck"));

    // Our own contents never wait on anyone.
    board.setOwnerHangs(true);
    board.clearContents();
    board.writeItems({PasteboardItem{{kText, "ours"}}});
    EXPECT_EQ(board.string(kText), QStringLiteral("ours"));
    EXPECT_EQ(board.boundedWaits(), 2);
}

TEST(Pasteboard, NamedBoardsLiveForTheProcess)
{
    Pasteboard& custom = Pasteboard::named(QString(Pasteboard::customName));
    custom.clearContents();
    custom.writeItems({PasteboardItem{{kText, "line"}}});
    // Equal names give the same object, so what was written through `custom` is found by a new
    // lookup.
    EXPECT_EQ(&Pasteboard::named(QStringLiteral("Custom")), &custom);
    EXPECT_EQ(Pasteboard::named(QStringLiteral("Custom")).string(kText), QStringLiteral("line"));
    EXPECT_NE(&Pasteboard::named(QStringLiteral("Other")), &custom);

    MemoryPasteboard general;
    Pasteboard::setGeneral(&general);
    EXPECT_EQ(&Pasteboard::general(), &general);
    // `general` is a local, so it must be taken out again before it goes out of scope, or
    // Pasteboard::general() would refer to a dead object.
    Pasteboard::setGeneral(nullptr);
    EXPECT_NE(&Pasteboard::general(), &general);
}
