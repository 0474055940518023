/*
 * Tests the drag data of an image item: the formats it offers, the payload that names dragged
 * items, and the file that is written only when a receiver asks for it. RecordingDelegate plays
 * the part of the drag's owner, supplying the file name, writing the file and keeping a record of
 * both requests. The fixture supplies a saved item with stored representations, and the tests
 * compare what the provider returns with what the delegate saw.
 */
#include "app/ImagePromiseProvider.h"
#include "app/data/CommonPasteboardType.h"
#include "platform/TemporaryDirectory.h"
#include "tests/app/ItemFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// The public fields work both ways: a test sets name and succeed to steer the answers, then reads
// askedTypes and written to see what was requested.
class RecordingDelegate final : public ImagePromiseProvider::Delegate {
public:
    QString fileNameForType(const QString& fileType) override
    {
        askedTypes.append(fileType);
        return name;
    }
    bool writePromise(const ObjectID& item, const QString& path) override
    {
        // Recorded before the success check, so a refused write leaves an entry too.
        written.append({item, path});
        if (!succeed)
            return false;
        QFile file(path);
        // The text is 11 bytes long, so a short write counts as failure. The file is closed when
        // it goes out of scope, before the provider hands out its path.
        return file.open(QIODevice::WriteOnly) && file.write("image bytes") == 11;
    }

    QString name = QStringLiteral("2024-05-01 13.07.09.png");
    bool succeed = true;
    QStringList askedTypes;
    QList<std::pair<ObjectID, QString>> written;
};

class ImagePromiseProviderTest : public tarnwick::testing::ItemTest {
protected:
    PasteItem* image()
    {
        // Two representations share the type public.png but differ in content, which lets a test
        // see which of them a lookup returns.
        PasteItem* made = item({rep("public.png", "png-1"), rep("public.tiff", "tiff"), rep("public.png", "png-2")});
        EXPECT_TRUE(view().save().ok());
        return made;
    }
    RecordingDelegate delegate;
};

} // namespace

TEST_F(ImagePromiseProviderTest, WritableTypesAndTheirData)
{
    PasteItem* made = image();
    ImagePromiseProvider drag(*made, &delegate);
    // The order is the file promise, the item type, the stored types as they were stored, then the
    // MIME names. The duplicate public.png is kept among the stored types, but image/png appears
    // once, and a lookup by either name gives the first entry, png-1.
    EXPECT_EQ(drag.formats(), (QStringList{"text/uri-list", "app.tarnwick.item", "public.png", "public.tiff", "public.png",
                                           "image/png", "image/tiff"}));
    EXPECT_EQ(drag.data(QStringLiteral("public.png")), QByteArray("png-1"));
    EXPECT_EQ(drag.data(QStringLiteral("image/png")), QByteArray("png-1"));
    EXPECT_EQ(drag.data(QStringLiteral("image/tiff")), QByteArray("tiff"));
    EXPECT_TRUE(drag.data(QStringLiteral("public.jpeg")).isEmpty());
    EXPECT_FALSE(drag.hasFormat(QStringLiteral("image/jpeg")));
    EXPECT_TRUE(delegate.written.isEmpty()); // nothing is written before a receiver asks for the file

    // The item drag type names the item itself, whatever its position in the list.
    EXPECT_EQ(ImagePromiseProvider::itemsFromDragData(drag.data(QString(ImagePromiseProvider::itemDragType))),
              QList<ObjectID>{made->objectID()});

    // Without raw data: still the promise and the item drag type.
    PasteItem* bare = PasteItem::create(view());
    ASSERT_TRUE(view().save().ok());
    ImagePromiseProvider empty(*bare, &delegate);
    EXPECT_EQ(empty.formats(), (QStringList{"text/uri-list", "app.tarnwick.item"}));
    // Without a secondary type or stored data the file type falls back to PNG; setting the
    // secondary type below overrides that.
    EXPECT_EQ(empty.fileType(), CommonPasteboardType::png);
    bare->setSecondaryUniformType(CommonPasteboardType::jpeg);
    EXPECT_EQ(ImagePromiseProvider(*bare, &delegate).fileType(), CommonPasteboardType::jpeg);
}

TEST_F(ImagePromiseProviderTest, ItemDragPayload)
{
    const QList<ObjectID> ids = {ObjectID(EntityKind::PasteItem, 7), ObjectID(EntityKind::PasteItem, 42)};
    EXPECT_EQ(ImagePromiseProvider::itemsFromDragData(ImagePromiseProvider::itemDragData(ids)), ids);
    // Of these lines only the last names a PasteItem. The list reference, the bare number, the
    // blank line and the file URL must be dropped, and the line ending with a carriage return must
    // still parse.
    const QByteArray foreign = "x-tarnwick:///PasteList/3\n0\n\nfile:///etc/passwd\nx-tarnwick:///PasteItem/9\r\n";
    EXPECT_EQ(ImagePromiseProvider::itemsFromDragData(foreign), QList<ObjectID>{ObjectID(EntityKind::PasteItem, 9)});
}

TEST_F(ImagePromiseProviderTest, FilePromiseIsWrittenOnceInsideTheTemporaryFolder)
{
    PasteItem* made = image();
    made->setSecondaryUniformType(CommonPasteboardType::tiff);
    struct Case {
        const char* name;
        const char* fileName;
        bool succeed;
        const char* expectedName; // nullptr: no file offered
    } cases[] = {
        {"named by the delegate", "2024-05-01 13.07.09.png", true, "2024-05-01 13.07.09.png"},
        {"a path is cut to its name", "../../outside.png", true, "outside.png"},
        {"no name", "", true, nullptr},
        {"write fails", "x.png", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new delegate for each row clears the records, so the counts below belong to this row
        // alone.
        delegate = RecordingDelegate();
        delegate.name = QString::fromUtf8(c.fileName);
        delegate.succeed = c.succeed;
        ImagePromiseProvider drag(*made, &delegate);
        const QByteArray list = drag.data(QString(ImagePromiseProvider::filePromiseType));
        EXPECT_EQ(drag.data(QString(ImagePromiseProvider::filePromiseType)), list); // asked again: the same file
        // One entry for two requests: the name is asked for once, even in the rows where no file
        // comes of it.
        EXPECT_EQ(delegate.askedTypes, QStringList{CommonPasteboardType::tiff});
        if (!c.expectedName) {
            EXPECT_TRUE(list.isEmpty());
            continue;
        }
        ASSERT_EQ(delegate.written.size(), 1);
        EXPECT_EQ(delegate.written[0].first, made->objectID());
        // Trimming takes off the line break that ends an entry in a URI list, so it does not
        // become part of the URL.
        const QUrl url = QUrl::fromEncoded(list.trimmed());
        ASSERT_TRUE(url.isLocalFile());
        const QString path = url.toLocalFile();
        EXPECT_EQ(path, delegate.written[0].second);
        EXPECT_EQ(QFileInfo(path).fileName(), QString::fromUtf8(c.expectedName));
        // The added slash makes the prefix a whole folder name, so /tmp/ab does not pass for
        // /tmp/a. As absolutePath() leaves out the file name and has no slash at its end, the file
        // must also lie in a subfolder and not directly in the temporary folder.
        EXPECT_TRUE(QFileInfo(path).absolutePath().startsWith(TemporaryDirectory::path() + QLatin1Char('/')));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("image bytes"));
    }
}
