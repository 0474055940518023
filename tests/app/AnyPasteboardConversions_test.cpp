/*
 * Checks what one copied pasteboard item turns into: its uniform types, thumbnail, RTF, link, file
 * path and stored representations. Most tests go through create(), which builds a one-item
 * snapshot, and read the returned item before calling create() again, because that call starts
 * with a rollback. The word checksum test calls AnyPasteboard directly and needs no item. Settings
 * and store live in one temporary folder that belongs to the test.
 */
#include "app/AnyPasteboard.h"

#include "app/AppSettings.h"
#include "app/RtfReader.h"
#include "app/data/Application.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "app/data/PersistenceController.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "tests/platform/PrintQt.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnwick;
using Representations = UniversalPasteboard::Representations;

namespace {

const QString kString = QStringLiteral("public.utf8-plain-text");
const QString kFileURL = QStringLiteral("public.file-url");
const QString kImage = QStringLiteral("public.image");
const QString kIcon = QStringLiteral("com.apple.icns");

// The format has to be named because a QBuffer has no file name from which QImage could take one.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A QImage made from a size starts with uninitialised pixels; the fill makes the encoded bytes
    // the same on each run.
    image.fill(Qt::darkCyan);
    return image;
}

QByteArray pdfBytes()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("first page"));
    // A second page, so that the test's document is not limited to the page that gets drawn.
    writer.newPage();
    // Ending the painter completes the PDF in the buffer; bytes returned before that would be an
    // unfinished document.
    painter.end();
    return bytes;
}

// Compares the leading signature only, so damaged data with a good start passes as well.
bool isPng(const QByteArray& data) { return data.startsWith("\x89PNG"); }
bool isJpeg(const QByteArray& data) { return data.startsWith("\xff\xd8"); }

// Undecodable data gives a null image of size 0x0, which would pass an upper limit such as 512.
// The tests therefore also check the leading bytes.
QSize sizeOf(const QByteArray& data)
{
    return QImage::fromData(data).size();
}

class ConversionsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() makes googletest skip the test body, so the tests can use the
    // pointers without checking them.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        settings = UserDefaults::openInFolder(folder.filePath(QStringLiteral("config")), QStringLiteral("items"));
        ASSERT_TRUE(settings);
        store = std::make_unique<PersistenceController>(folder.filePath(QStringLiteral("store")));
        ASSERT_FALSE(store->loadPersistentStoresAndWait().isError());
        context = store->newContext();
    }

    // Passes no source application and the literal checksum "sum", so the results do not depend on
    // how a checksum is computed. The rollback drops the item of an earlier call, which carries
    // the same checksum.
    PasteItem* create(const Representations& representations, std::optional<QUrl> url = std::nullopt)
    {
        context->rollback();
        snapshot = UniversalPasteboard({}, {representations}, {url});
        return AnyPasteboard(snapshot, *settings).createNewPasteItem(nullptr, 0, *context, QStringLiteral("sum"));
    }

    // Returning destroys the QFile, which flushes and closes it, so the contents are on disk when
    // the caller uses the path.
    QString file(const QString& name, const QByteArray& contents)
    {
        const QString path = folder.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(contents);
        return path;
    }
    // A file that cannot be opened reads as an empty array.
    static QByteArray contentsOf(const QString& path)
    {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // The file URL goes first and the other representations follow. Order matters because the
    // tests compare stored representations as lists. toEncoded() percent-encodes the path, so a
    // space becomes %20.
    static Representations fileItem(const QString& path, const Representations& more = {})
    {
        return Representations{{kFileURL, QUrl::fromLocalFile(path).toEncoded()}} + more;
    }

    // Members are destroyed in reverse order: the context goes before the store that made it, and
    // the folder with the files of both goes last.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<PersistenceController> store;
    std::unique_ptr<ManagedObjectContext> context;
    // Kept in the fixture, not in create(), so the snapshot is still there while the caller reads
    // the item.
    UniversalPasteboard snapshot;
};

} // namespace

// An image that decodes gets a thumbnail and its own type as secondary type; one that does not
// decode is still kept as an image, with neither.
TEST_F(ConversionsTest, ImageDataGetsAThumbnailOfItsKind)
{
    struct Case {
        const char* name;
        QString type;
        QByteArray data;
        // Read only when `thumbnail` is true.
        bool jpegThumbnail;
        bool thumbnail;
    };
    // The pictures of 2000x1000 and 600x900 have to shrink to fit 512 on both sides, while 40x30
    // fits already. The last two rows start with a correct PNG signature but do not decode: one
    // goes on with garbage, the other is the first 60 bytes of a real file.
    const Case cases[] = {
        {"png", QStringLiteral("public.png"), encoded(picture(2000, 1000), "PNG"), false, true},
        {"jpeg", QStringLiteral("public.jpeg"), encoded(picture(600, 900), "JPEG"), true, true},
        {"tiff", QStringLiteral("public.tiff"), encoded(picture(40, 30), "TIFF"), false, true},
        {"not an image", QStringLiteral("public.png"), QByteArray("\x89PNG\r\n\x1a\n garbage"), false, false},
        {"truncated png", QStringLiteral("public.png"), encoded(picture(300, 300), "PNG").left(60), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteItem* item = create({{c.type, c.data}});
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->baseUniformType(), kImage);
        EXPECT_EQ(item->secondaryUniformType(), c.thumbnail ? c.type : QString());
        const QByteArray thumbnail = item->thumbnailImage();
        EXPECT_EQ(!thumbnail.isEmpty(), c.thumbnail);
        if (c.thumbnail) {
            // JPEG stays JPEG; the PNG and TIFF rows both expect a PNG thumbnail.
            EXPECT_EQ(c.jpegThumbnail ? isJpeg(thumbnail) : isPng(thumbnail), true);
            const QSize size = sizeOf(thumbnail);
            EXPECT_LE(size.width(), 512);
            EXPECT_LE(size.height(), 512);
        }
        // The copied bytes are stored unchanged, at full size and even when they are damaged.
        EXPECT_EQ(item->itemData()->getPasteItemDataArray(), (QList<PasteItemDataStruct>{{c.type, c.data}}));
    }
}

TEST_F(ConversionsTest, PdfGetsAJpegOfItsFirstPageAndBadPdfNothing)
{
    PasteItem* item = create({{QStringLiteral("com.adobe.pdf"), pdfBytes()}});
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(isJpeg(item->thumbnailImage()));
    EXPECT_LE(sizeOf(item->thumbnailImage()).width(), 512);
    // Unlike an image, a PDF keeps the secondary type empty although it has a thumbnail.
    EXPECT_TRUE(item->secondaryUniformType().isEmpty());
    EXPECT_EQ(item->baseUniformType(), QStringLiteral("com.adobe.pdf"));

    // The page tree names itself as its own child (object 1 lists 1 0 R), and the file stops
    // before any cross-reference table, so there is no first page to draw.
    PasteItem* bad = create({{QStringLiteral("com.adobe.pdf"), "%PDF-1.7\n1 0 obj << /Type /Pages /Kids [1 0 R] >>"}});
    ASSERT_NE(bad, nullptr);
    // isNull() is stricter than isEmpty(): a zero-length but non-null array would fail here.
    EXPECT_TRUE(bad->thumbnailImage().isNull());
}

// Both markup types end up in rtfData, while the item's text comes from the plain string copied
// with them.
TEST_F(ConversionsTest, RichTextAndHtmlAreKeptAsOurRtf)
{
    struct Case {
        const char* name;
        Representations representations;
        std::optional<QString> richText; // none: no rtfData
    };
    // The third row is labelled as RTF but lacks the RTF header, so it gives no rtfData and still
    // becomes a text item. The last row never closes its table, and its cell text must survive.
    const Case cases[] = {
        {"rtf", {{QStringLiteral("public.rtf"), "{\\rtf1\\ansi {\\b bold} plain}"}, {kString, "bold plain"}}, QStringLiteral("bold plain")},
        {"html", {{QStringLiteral("public.html"), "<p><b>Hi</b> there</p>"}, {kString, "Hi there"}}, QStringLiteral("Hi there")},
        {"rtf that is not rtf", {{QStringLiteral("public.rtf"), "plain words"}, {kString, "plain words"}}, std::nullopt},
        {"html cut short", {{QStringLiteral("public.html"), "<table><tr><td><b>cell"}, {kString, "cell"}}, QStringLiteral("cell")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteItem* item = create(c.representations);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->baseUniformType(), QStringLiteral("public.text"));
        // The plain string is the last representation in each row.
        EXPECT_EQ(item->text(), QString::fromUtf8(c.representations.last().data));
        if (!c.richText) {
            EXPECT_TRUE(item->rtfData().isNull());
            continue;
        }
        // Reading the result back compares its text and not its bytes, so the writer may change
        // its formatting codes. Trimming ignores white space around the text.
        const auto read = RtfReader::read(item->rtfData());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->plainText().trimmed(), *c.richText);
    }
}

TEST_F(ConversionsTest, LinksAndTheirNames)
{
    const QUrl url(QStringLiteral("https://example.com/page"));
    // The link is passed twice, as public.url data and as the parsed URL that the snapshot holds
    // for the item.
    PasteItem* named = create({{QStringLiteral("public.url"), url.toEncoded()}, {QStringLiteral("public.url-name"), "Page"}}, url);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getURL(), url);
    EXPECT_EQ(named->baseUniformType(), QStringLiteral("public.url"));
    EXPECT_EQ(named->secondaryUniformType(), QStringLiteral("public.text"));

    // Without a name beside the link there is no secondary type.
    PasteItem* bare = create({{QStringLiteral("public.url"), url.toEncoded()}}, url);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->secondaryUniformType().isEmpty());
}

// The picture bytes come from the file on disk, not from the pasteboard. A file that gives no
// picture keeps its representations exactly as copied.
TEST_F(ConversionsTest, CopiedFilesGetTheirPathTypeAndPictureBytes)
{
    const QByteArray png = encoded(picture(1200, 800), "PNG");
    const QString pngPath = file(QStringLiteral("shot.png"), png);
    // The named font does not exist, and the drawing must succeed without it.
    const QString svgPath = file(QStringLiteral("logo.svg"),
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"32\">"
                                 "<text font-family=\"No Such Font\" x=\"1\" y=\"20\">A</text><rect width=\"10\" height=\"10\"/></svg>");
    // Not UTF-8: drawn from the file as it is.
    const QString latin1Svg = file(QStringLiteral("latin1.svg"),
                                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><!-- caf\xe9 -->"
                                   "<rect width=\"10\" height=\"10\"/></svg>");
    const QString txtPath = file(QStringLiteral("notes.txt"), "notes");
    const QString noExtension = file(QStringLiteral("README"), "read me");
    // The extension promises a picture that the contents do not hold: the type still follows the
    // extension, but there is no thumbnail.
    const QString brokenPng = file(QStringLiteral("broken.png"), "\x89PNG not really");
    // Opening a FIFO for reading blocks until a writer appears, so code that trusted the .png
    // extension would hang here.
    const QString fifo = folder.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        QString path;
        Representations more;
        // This is public.image where a picture was drawn, otherwise the type that fits the
        // extension, and empty for the paths without one.
        QString secondary;
        bool thumbnail;
        std::optional<QList<PasteItemDataStruct>> stored; // none: as copied
    };
    // The first row shows the replacement: URL, icon and string become URL, picture bytes and
    // string. The second has no icon, and the picture is added after the URL. The last row is a
    // device whose contents never end, so it must not be read as a file.
    const Case cases[] = {
        {pngPath, {{kIcon, "icon"}, {kString, "shot.png"}}, kImage, true,
         Representations{{kFileURL, QUrl::fromLocalFile(pngPath).toEncoded()}, {kImage, png}, {kString, "shot.png"}}},
        {pngPath, {}, kImage, true, Representations{{kFileURL, QUrl::fromLocalFile(pngPath).toEncoded()}, {kImage, png}}},
        {svgPath, {}, kImage, true, fileItem(svgPath, {{kImage, contentsOf(svgPath)}})},
        {latin1Svg, {}, kImage, true, fileItem(latin1Svg, {{kImage, contentsOf(latin1Svg)}})},
        {txtPath, {}, QStringLiteral("public.plain-text"), false, std::nullopt},
        {noExtension, {}, QString(), false, std::nullopt},
        {brokenPng, {}, QStringLiteral("public.png"), false, std::nullopt},
        {fifo, {}, QStringLiteral("public.png"), false, std::nullopt},
        {folder.filePath(QStringLiteral("missing.png")), {}, QStringLiteral("public.png"), false, std::nullopt},
        {QStringLiteral("/dev/zero"), {}, QString(), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Representations copied = fileItem(c.path, c.more);
        PasteItem* item = create(copied);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), c.path);
        EXPECT_EQ(item->baseUniformType(), kFileURL);
        EXPECT_EQ(item->secondaryUniformType(), c.secondary);
        EXPECT_EQ(!item->thumbnailImage().isEmpty(), c.thumbnail);
        if (c.thumbnail) {
            EXPECT_TRUE(isPng(item->thumbnailImage()));
            EXPECT_LE(sizeOf(item->thumbnailImage()).width(), 512);
        }
        EXPECT_EQ(item->itemData()->getPasteItemDataArray(), c.stored.value_or(copied));
        // This holds for the missing file too: the URL is kept whether or not anything is there.
        EXPECT_FALSE(item->fileUrlData().isEmpty());
    }
}

TEST_F(ConversionsTest, FilePathIsRenderedWithTheFirstOccurrenceOfTheNameInFullColour)
{
    // The name occurs twice, at indexes 9 to 14 and 16 to 21, so a search from the end would mark
    // the wrong one.
    PasteItem* item = create(fileItem(QStringLiteral("/Users/a/report/report")));
    ASSERT_NE(item, nullptr);
    const auto rendered = RtfReader::read(item->rtfData());
    ASSERT_TRUE(rendered);
    ASSERT_EQ(rendered->plainText(), QStringLiteral("/Users/a/report/report"));
    const auto colourAt = [&](qsizetype index) { return rendered->attributesAt(index).foregroundColor; };
    // The directory part has 9 characters, so `directory` is the first letter of the name and
    // `directory + 5` its last.
    const qsizetype directory = QStringLiteral("/Users/a/").size();
    // Checked first because two absent colours would compare equal below.
    ASSERT_TRUE(colourAt(0));
    EXPECT_EQ(colourAt(directory), colourAt(directory + 5));
    EXPECT_NE(colourAt(0), colourAt(directory));
    // The last character belongs to the second occurrence and has the colour of the directory
    // part.
    EXPECT_EQ(colourAt(0), colourAt(rendered->plainText().size() - 1));
}

TEST_F(ConversionsTest, WordChecksumIsOverOurOwnRtfOfTheText)
{
    Application* word = Application::create(*context);
    word->setBundleID(QStringLiteral("com.microsoft.Word"));
    // The same text, written differently.
    const QByteArray a = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\\f0 {\\b Hello} world\\par}";
    // Same visible text and same bold word as `a`, but with a code page, a generator group and an
    // extra \b0, so the raw bytes differ.
    const QByteArray b = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Times;}}{\\*\\generator Word;}\\f0{\\b Hello}\\b0  world\\par}";
    const UniversalPasteboard first({}, {{{QStringLiteral("public.rtf"), a}, {kString, "Hello world"}}}, {std::nullopt});
    const UniversalPasteboard second({}, {{{QStringLiteral("public.rtf"), b}, {kString, "Hello world"}}}, {std::nullopt});
    const auto sumA = AnyPasteboard(first, *settings).wordItemChecksum(0);
    const auto sumB = AnyPasteboard(second, *settings).wordItemChecksum(0);
    ASSERT_TRUE(sumA);
    EXPECT_EQ(sumA->size(), 8);
    EXPECT_EQ(sumA, sumB);
    // These would be the eight digits if the copied RTF itself were hashed.
    EXPECT_NE(*sumA, QString::fromLatin1(QCryptographicHash::hash(a, QCryptographicHash::Sha1).left(4).toHex()));
}
