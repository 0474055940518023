/*
 * Checks the snapshot taken of a pasteboard's items. Most tests fill a board in memory, take the
 * snapshot from it and look at which types were kept. The snapshot holds a list of type and data
 * pairs for an item and, at the same index, an optional URL, so the two lists have to stay in
 * step. The accessor test builds its snapshots directly and needs no board.
 */
#include "app/UniversalPasteboard.h"

#include "platform/memory/MemoryPasteboard.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const QString kString = QStringLiteral("public.utf8-plain-text");
const QString kFileURL = QStringLiteral("public.file-url");
const QString kURL = QStringLiteral("public.url");

QStringList keptTypes(const UniversalPasteboard& snapshot, qsizetype index)
{
    return snapshot.types(index);
}

// The data of a type is its own name, so nothing here is empty or unreadable and the type names
// alone decide what is kept.
PasteboardItem itemOf(const QStringList& types)
{
    PasteboardItem item;
    for (const QString& type : types)
        item.setData(type.toUtf8(), type);
    return item;
}

} // namespace

TEST(UniversalPasteboardTest, LegacyAndFlavourTypesAreDroppedOnlyWhereTheModernTypeIsThere)
{
    struct Case {
        QStringList offered;
        QStringList kept;
    };
    // An old name goes only when its modern counterpart is offered with it: NSStringPboardType is
    // dropped beside public.utf8-plain-text and kept when alone. Types without such a counterpart
    // stay, as NSColor does beside the PNG types. The order of those that remain does not change.
    const Case cases[] = {
        {{kString, QStringLiteral("NSStringPboardType")}, {kString}},
        {{QStringLiteral("NSStringPboardType")}, {QStringLiteral("NSStringPboardType")}},
        {{kFileURL, QStringLiteral("Apple URL pasteboard type"), QStringLiteral("com.apple.finder.noderef"),
          QStringLiteral("NSFilenamesPboardType")},
         {kFileURL}},
        {{QStringLiteral("com.apple.finder.noderef"), QStringLiteral("Apple URL pasteboard type")},
         {QStringLiteral("com.apple.finder.noderef"), QStringLiteral("Apple URL pasteboard type")}},
        {{QStringLiteral("CorePasteboardFlavorType 0x54455854"), QStringLiteral("com.apple.traditional-mac-plain-text"), kString},
         {kString}},
        {{QStringLiteral("public.png"), QStringLiteral("Apple PNG pasteboard type"), QStringLiteral("NSColor pasteboard type")},
         {QStringLiteral("public.png"), QStringLiteral("NSColor pasteboard type")}},
        // Comparisons are exact.
        {{QStringLiteral("PUBLIC.UTF8-PLAIN-TEXT"), QStringLiteral("NSStringPboardType")},
         {QStringLiteral("PUBLIC.UTF8-PLAIN-TEXT"), QStringLiteral("NSStringPboardType")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered.join(QLatin1Char(',')).toStdString());
        MemoryPasteboard board;
        board.setContents({itemOf(c.offered)});
        const UniversalPasteboard snapshot = UniversalPasteboard::makeUniversalPasteboard(board);
        // The calls below use index 0, so the test must stop here if the item is gone.
        ASSERT_EQ(snapshot.items().size(), 1);
        EXPECT_EQ(keptTypes(snapshot, 0), c.kept);
        // The board's own list stays as offered.
        EXPECT_EQ(snapshot.types(), c.offered);
    }
}

TEST(UniversalPasteboardTest, ItemsAndUrlsStayParallelWhenItemsKeepNothing)
{
    struct Case {
        const char* name;
        QList<PasteboardItem> items;
        std::optional<QStringList> onlyTypes;
        QList<QStringList> kept;
        QList<std::optional<QUrl>> urls;
    };
    const QUrl link(QStringLiteral("https://example.com/a"));
    const PasteboardItem linkItem{{kURL, link.toEncoded()}, {kString, "https://example.com/a"}};
    const PasteboardItem imageOnly{{QStringLiteral("public.png"), "png"}};
    const PasteboardItem flavourOnly{{QStringLiteral("CorePasteboardFlavorType 0x1"), "x"}};
    // The space in the host makes this invalid as a URL. The type and its data are kept all the
    // same, and only the URL slot is empty.
    const PasteboardItem badURL{{kURL, "http://exa mple.com"}};
    // An item that keeps nothing disappears along with its URL slot, so the link item moves from
    // index 1 to index 0 in the first two cases. A given list of types acts as a filter and also
    // sets the order: the item offers URL then text, but the snapshot has text then URL. The link
    // is found even when only the text type is asked for.
    const Case cases[] = {
        {"first keeps nothing", {flavourOnly, linkItem}, std::nullopt, {{kURL, kString}}, {link}},
        {"only text, item without it", {imageOnly, linkItem}, QStringList{kString}, {{kString}}, {link}},
        {"only types in their own order", {linkItem}, QStringList{kString, kURL}, {{kString, kURL}}, {link}},
        {"data that is no URL", {badURL}, std::nullopt, {{kURL}}, {std::nullopt}},
        {"empty data is still data", {PasteboardItem{{kString, QByteArray()}}}, std::nullopt, {{kString}}, {std::nullopt}},
        {"nothing", {}, std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPasteboard board;
        board.setContents(c.items);
        const UniversalPasteboard snapshot = UniversalPasteboard::makeUniversalPasteboard(board, c.onlyTypes);
        // Both sizes are fixed before the loop, which indexes the snapshot by the expected count.
        ASSERT_EQ(snapshot.items().size(), c.kept.size());
        ASSERT_EQ(snapshot.urls().size(), c.kept.size());
        for (qsizetype i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(snapshot.types(i), c.kept[i]);
        EXPECT_EQ(snapshot.urls(), c.urls);
    }
}

TEST(UniversalPasteboardTest, UnreadableDataIsSkippedAndTheSnapshotOwnsItsBytes)
{
    MemoryPasteboard board;
    // This item is given its types up front and produces the data on request. The empty optional
    // stands for a type that is offered but cannot be read.
    board.setContents({PasteboardItem({kString, QStringLiteral("public.html")},
                                      [](const QString& type) -> std::optional<QByteArray> {
                                          if (type == QLatin1String("public.html"))
                                              return std::nullopt;
                                          return QByteArray("text");
                                      })});
    const UniversalPasteboard snapshot = UniversalPasteboard::makeUniversalPasteboard(board);
    // Changes the board after the snapshot was taken; the old text must still be there, which
    // shows that the snapshot does not read from the board later.
    board.setContents({PasteboardItem{{kString, "replaced"}}});
    ASSERT_EQ(snapshot.items().size(), 1);
    // The unreadable type is missing altogether, rather than present with empty bytes.
    EXPECT_EQ(snapshot.items().first(), (QList<PasteItemDataStruct>{{kString, "text"}}));
}

TEST(UniversalPasteboardTest, AccessorsReadTheFirstMatchingRepresentation)
{
    // One item with a repeated type, a private type, an empty one and bytes that are not valid
    // UTF-8, so that each accessor below meets its edge case in the same data.
    const UniversalPasteboard snapshot({}, {{{kString, "first"}, {QStringLiteral("x.private"), QByteArray()},
                                              {kString, "second"}, {QStringLiteral("public.html"), "\xff\xfe"},
                                              {QStringLiteral("public.rtf"), QByteArray()}, {QStringLiteral("public.png"), "p"}}},
                                       {std::nullopt});
    EXPECT_EQ(snapshot.string(kString, 0), QStringLiteral("first"));
    // The type is there but its bytes are no text, and the answer is the same as for the type in
    // the next line, which is absent.
    EXPECT_EQ(snapshot.string(QStringLiteral("public.html"), 0), std::nullopt);
    EXPECT_EQ(snapshot.string(QStringLiteral("public.tiff"), 0), std::nullopt);
    // The order of the request wins over the order in the item: the text type comes first in the
    // item, yet PNG is returned because it is asked for earlier.
    EXPECT_EQ(snapshot.firstType(0, {QStringLiteral("public.tiff"), QStringLiteral("public.png"), kString}),
              QStringLiteral("public.png"));
    EXPECT_EQ(snapshot.firstType(0, {QStringLiteral("public.tiff")}), std::nullopt);
    // Private identifiers are left out; duplicates stay.
    EXPECT_EQ(snapshot.publicOrDeclaredTypes(0),
              (QStringList{kString, kString, QStringLiteral("public.html"), QStringLiteral("public.rtf"), QStringLiteral("public.png")}));

    const UniversalPasteboard zeroFirst({}, {{{QStringLiteral("public.rtf"), QByteArray()}, {QStringLiteral("x.private"), "d"},
                                               {QStringLiteral("public.html"), "<p>"}}},
                                        {std::nullopt});
    // The RTF entry is public but empty, and the private entry has data but does not count, so the
    // third one is returned. The type list above is less strict and includes the empty RTF entry.
    EXPECT_EQ(zeroFirst.firstPublicType(0), QStringLiteral("public.html"));
    const UniversalPasteboard privateOnly({}, {{{QStringLiteral("com.example.private"), "data"}}}, {std::nullopt});
    EXPECT_EQ(privateOnly.firstPublicType(0), std::nullopt);
}
