/*
 * Checks how a snapshot of one or more pasteboard items becomes stored items: how many there are,
 * which type each gets, and whether content counts as new or as a re-copy. Most tests hand a
 * snapshot and an optional source application to createPasteItems() through create() or
 * createOne(). Loops that reuse content roll the context back between rows, because an item left
 * from one row would turn the next copy into a re-copy. The path test at the end calls static
 * functions and needs no fixture.
 */
#include "app/AnyPasteboard.h"

#include "app/AppSettings.h"
#include "app/data/Application.h"
#include "app/data/CommonPasteboardType.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "app/data/PasteStats.h"
#include "app/data/PersistenceController.h"
#include "platform/Checksum.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using Representations = UniversalPasteboard::Representations;

namespace {

const QString kString = QStringLiteral("public.utf8-plain-text");
const QString kHtml = QStringLiteral("public.html");
const QString kRtf = QStringLiteral("public.rtf");
const QString kFileURL = QStringLiteral("public.file-url");
const QString kTiff = QStringLiteral("public.tiff");

// The third list holds one empty optional per item, so a link can be recognised only from the
// copied data.
UniversalPasteboard snapshotOf(const QList<Representations>& items)
{
    return UniversalPasteboard({}, items, QList<std::optional<QUrl>>(items.size()));
}

Representations text(const QString& value)
{
    return {{kString, value.toUtf8()}};
}

class AnyPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        settings = UserDefaults::openInFolder(folder.filePath(QStringLiteral("config")), QStringLiteral("items"));
        ASSERT_TRUE(settings);
        // Gives the settings that a test does not set their registered values.
        settings->registerDefaults(AppSettings::registrationDictionary());
        store = std::make_unique<PersistenceController>(folder.filePath(QStringLiteral("store")));
        ASSERT_FALSE(store->loadPersistentStoresAndWait().isError());
        context = store->newContext();
        // Made up front because totalItemCount() dereferences the record it looks up.
        PasteStats::getOrCreatePasteStats(*context);
    }

    // Finds before it creates, so two calls with one identifier share a record. The identifier
    // also serves as the name.
    Application* application(const QString& bundleID)
    {
        Application* app = Application::findApplication(bundleID, *context);
        if (!app) {
            app = Application::create(*context);
            app->setBundleID(bundleID);
            app->setName(bundleID);
        }
        return app;
    }

    AnyPasteboard::Result create(const UniversalPasteboard& snapshot, Application* app = nullptr)
    {
        return AnyPasteboard(snapshot, *settings).createPasteItems(app, *context);
    }
    // Null unless exactly one new item was made. A re-copy gives null as well, so a non-null
    // result also proves that the content counted as new.
    PasteItem* createOne(const Representations& representations, Application* app = nullptr)
    {
        const UniversalPasteboard snapshot = snapshotOf({representations});
        const auto result = create(snapshot, app);
        return result.newItems.size() == 1 ? result.newItems.first() : nullptr;
    }
    qint64 totalItemCount() { return PasteStats::findPasteStats(*context)->totalItemCount(); }

    // Declared first and so destroyed last, after the settings and the store that keep their files
    // in it.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<PersistenceController> store;
    std::unique_ptr<ManagedObjectContext> context;
};

} // namespace

// Some applications put one copy on the board as two items. Only the known pair from the known
// source, in the known order, is reduced to one item.
TEST_F(AnyPasteboardTest, TwoItemShapesOfTwoSourcesGiveOneItem)
{
    struct Case {
        const char* bundleID;
        QList<Representations> items;
        qsizetype created;
    };
    const Representations html{{kHtml, "<b>x</b>"}};
    const Representations file{{kFileURL, "file:///tmp/pic.png"}};
    const Representations tiff{{kTiff, "II*"}};
    // The first source's pair is text then HTML, the other's is a file then TIFF. A third item,
    // the reverse order, another source or no source at all leaves each item standing on its own.
    const Case cases[] = {
        {"com.microsoft.edgemac", {text(QStringLiteral("a")), html}, 1},
        {"org.example.Browser", {text(QStringLiteral("b")), html}, 2},
        {"com.microsoft.edgemac", {text(QStringLiteral("c")), html, text(QStringLiteral("c2"))}, 3},
        {"com.microsoft.edgemac", {html, text(QStringLiteral("d"))}, 2},
        {"ru.keepcoder.Telegram", {file, tiff}, 1},
        {"ru.keepcoder.Telegram", {tiff, file}, 2},
        {nullptr, {text(QStringLiteral("e")), html}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundleID ? c.bundleID : "no application");
        // The HTML item recurs in several rows and would count as a re-copy from the second time
        // on. The application is looked up after the rollback, which could drop a record made
        // before it.
        context->rollback();
        Application* app = c.bundleID ? application(QString::fromLatin1(c.bundleID)) : nullptr;
        const auto result = create(snapshotOf(c.items), app);
        EXPECT_EQ(result.newItems.size(), c.created);
        if (!result.newItems.isEmpty()) {
            // Of a reduced pair the first item stays, with its own data and nothing merged in from
            // the second.
            EXPECT_EQ(result.newItems.first()->itemData()->getPasteItemDataArray(), c.items.first());
        }
    }
}

// The whole text has to match: a link or colour with other words or characters around it stays
// plain text.
TEST_F(AnyPasteboardTest, PlainTextBecomesLinkOrColourByItsWholeText)
{
    struct Case {
        QString text;
        // Colours are recognised only while this setting is on; links do not depend on it.
        bool colourRule;
        QString base;
        QString secondary;
        qint32 colour;
        QByteArray urlData;
    };
    const QString url = QStringLiteral("public.url");
    const QString plain = QStringLiteral("public.text");
    const QString colour = QStringLiteral("com.apple.cocoa.pasteboard.color");
    // A link needs http or https and no space anywhere. A colour is six hex digits with an
    // optional # in front and at most one line end behind: "#1E90FF\n" matches, "#1E90FF\n\n",
    // "#FFF" and "1E90FF;" do not.
    const Case cases[] = {
        {QStringLiteral("https://example.com/a?b=1"), false, url, {}, 0, "https://example.com/a?b=1"},
        {QStringLiteral("http://example.com"), false, url, {}, 0, "http://example.com"},
        {QStringLiteral("ftp://example.com/file"), false, plain, {}, 0, {}},
        {QStringLiteral("https://example.com/a b"), false, plain, {}, 0, {}},
        {QStringLiteral(" https://example.com"), false, plain, {}, 0, {}},
        {QStringLiteral("see https://example.com"), false, plain, {}, 0, {}},
        {QStringLiteral("#1E90FF"), true, plain, colour, 0x1E90FF, {}},
        {QStringLiteral("1e90ff"), true, plain, colour, 0x1E90FF, {}},
        {QStringLiteral("#1E90FF\n"), true, plain, colour, 0x1E90FF, {}},
        {QStringLiteral("#ffffff\r\n"), true, plain, colour, 0xFFFFFF, {}},
        {QStringLiteral("#1E90FF\n\n"), true, plain, {}, 0, {}},
        {QStringLiteral("#FFF"), true, plain, {}, 0, {}},
        {QStringLiteral("1E90FF;"), true, plain, {}, 0, {}},
        {QStringLiteral("x1E90FF"), true, plain, {}, 0, {}},
        {QStringLiteral("\n#1E90FF"), true, plain, {}, 0, {}},
        {QStringLiteral("#1E90FF"), false, plain, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.colourRule ? " (colours on)" : ""));
        // setBool() takes the value first and the key second. The setting is written for each row
        // because a rollback of the context does not touch the settings.
        settings->setBool(c.colourRule, SettingsKey(SettingsKey::enableHexColorAutomaticRecognition).rawValue());
        context->rollback();
        PasteItem* item = createOne(text(c.text));
        ASSERT_NE(item, nullptr);
        // The text is kept as copied, including the line end that the colour rule tolerates.
        EXPECT_EQ(item->text(), c.text);
        EXPECT_EQ(item->baseUniformType(), c.base);
        EXPECT_EQ(item->secondaryUniformType(), c.secondary);
        // The six digits read as one number, so 1E90FF is 2003199; zero where no colour was
        // recognised.
        EXPECT_EQ(item->colorHex(), c.colour);
        EXPECT_EQ(item->urlData(), c.urlData);
    }
}

TEST_F(AnyPasteboardTest, ChecksumIsOfOneRepresentationAndDecidesNewOrReCopy)
{
    struct Case {
        const char* name;
        Representations representations;
        // The bytes that must have been hashed, which tells the rows' chosen representation apart
        // from the others.
        std::optional<QByteArray> hashed; // none: no checksum
        bool itemBuilt;
    };
    // In the first row the private type is passed over although it has data, the RTF because it is
    // empty, and "h" is hashed before "s" is reached. With private types only, the first one that
    // has data is used. With no data there is no checksum.
    const Case cases[] = {
        {"first public type with data", {{QStringLiteral("x.private"), "p"}, {kRtf, QByteArray()}, {kHtml, "h"}, {kString, "s"}}, QByteArray("h"), true},
        {"private types only", {{QStringLiteral("com.example.a"), QByteArray()}, {QStringLiteral("com.example.b"), "secret"}}, QByteArray("secret"), false},
        {"no data at all", {{kString, QByteArray()}, {QStringLiteral("com.example.a"), QByteArray()}}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->rollback();
        const UniversalPasteboard snapshot = snapshotOf({c.representations});
        const AnyPasteboard pasteboard(snapshot, *settings);
        const auto checksum = pasteboard.pasteboardItemChecksum(0);
        EXPECT_EQ(checksum, c.hashed ? std::optional<QString>(Checksum::getSHA1Hash(*c.hashed)) : std::nullopt);
        const qint64 before = totalItemCount();
        const auto [item, created] = pasteboard.createPasteItem(nullptr, 0, *context);
        // The two results are independent: the row with private types only has a checksum and
        // reports `created`, yet gives a null item. Callers must check the pointer.
        EXPECT_EQ(item != nullptr, c.itemBuilt);
        EXPECT_EQ(created, c.hashed.has_value());
        // The statistics count items that were really built, so the null item leaves them
        // unchanged.
        EXPECT_EQ(totalItemCount(), before + (c.itemBuilt ? 1 : 0));
    }
}

TEST_F(AnyPasteboardTest, EqualContentTwiceInOneCopyIsOneItemCopiedTwice)
{
    // The second item must find the first one although both come from the same call.
    const auto result = create(snapshotOf({text(QStringLiteral("same")), text(QStringLiteral("same"))}));
    ASSERT_EQ(result.newItems.size(), 1);
    // The one record appears in both lists, as new and as updated.
    EXPECT_EQ(result.updatedItemIDs, QList<ObjectID>{result.newItems.first()->objectID()});
    // One for making the item and one for the re-copy.
    EXPECT_EQ(result.newItems.first()->copyCount(), 1 + 1);
    // The total counts items, not copies.
    EXPECT_EQ(totalItemCount(), 1);
}

TEST_F(AnyPasteboardTest, WordItemsCarryEightHexDigitsOfTheirDigest)
{
    Application* word = application(QStringLiteral("com.microsoft.Word"));
    // The private type comes first but is not what gets hashed; the digest below is that of the
    // text.
    const Representations copied{{QStringLiteral("com.example.private"), "p"}, {kString, "Word text"}};
    PasteItem* item = createOne(copied, word);
    ASSERT_NE(item, nullptr);
    const QByteArray digest = QCryptographicHash::hash("Word text", QCryptographicHash::Sha1);
    // The first 4 of the 20 SHA-1 bytes, written as 8 hex digits.
    EXPECT_EQ(item->checksum(), QString::fromLatin1(digest.left(4).toHex()));
    EXPECT_EQ(item->checksum().size(), 8);
    // The same text from another application is another item.
    EXPECT_NE(createOne(copied, application(QStringLiteral("org.example.Writer"))), nullptr);
}

TEST_F(AnyPasteboardTest, ContentTypeRulesForFormulasAndForChatPictures)
{
    // A formula is read as its text, not as its rich-text rendering.
    PasteItem* formula = createOne({{QStringLiteral("public.mathml"), "<math/>"}, {kRtf, "{\\rtf1 x}"},
                                    {kString, "https://example.com/f"}});
    // The string is itself a link, so public.url as base type proves that the text was read,
    // although the RTF stands before it.
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(formula->baseUniformType(), QStringLiteral("public.url"));
    EXPECT_TRUE(formula->rtfData().isNull());

    // The text is only a placeholder for the picture in the file. From the chat application the
    // file wins; from another source the same content stays text.
    const Representations picture{{kString, QStringLiteral("[图片]").toUtf8()}, {kFileURL, "file:///tmp/chat/pic%201.txt"}};
    PasteItem* chat = createOne(picture, application(QStringLiteral("com.tencent.qq")));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->baseUniformType(), kFileURL);
    // The path is decoded: %20 in the URL is a space here.
    EXPECT_EQ(chat->text(), QStringLiteral("/tmp/chat/pic 1.txt"));
    // Without this the second copy could match the first item and createOne() would return null.
    context->rollback();
    PasteItem* elsewhere = createOne(picture, application(QStringLiteral("org.example.Chat")));
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_EQ(elsewhere->baseUniformType(), QStringLiteral("public.text"));
    EXPECT_EQ(elsewhere->text(), QStringLiteral("[图片]"));
}

TEST(AnyPasteboardPathTest, LastComponentAndExtension)
{
    struct Case {
        QString path;
        QString last;
        QString extension;
    };
    // Only the part after the last dot is the extension, so archive.tar.gz gives gz. A dot at the
    // start or the end of the name makes none, a trailing slash is ignored, and the root is its
    // own last component.
    const Case cases[] = {
        {QStringLiteral("/Users/a/report/report"), QStringLiteral("report"), {}},
        {QStringLiteral("/tmp/archive.tar.gz"), QStringLiteral("archive.tar.gz"), QStringLiteral("gz")},
        {QStringLiteral("/home/u/.profile"), QStringLiteral(".profile"), {}},
        {QStringLiteral("/home/u/dir/"), QStringLiteral("dir"), {}},
        {QStringLiteral("/home/u/name."), QStringLiteral("name."), {}},
        {QStringLiteral("/"), QStringLiteral("/"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(AnyPasteboard::lastPathComponent(c.path), c.last);
        EXPECT_EQ(AnyPasteboard::pathExtension(c.path), c.extension);
    }
}
