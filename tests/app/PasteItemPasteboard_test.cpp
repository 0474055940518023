/*
 * Checks how a stored paste item is turned into pasteboard content, file names, image and PDF
 * data, colours and menu titles. The tests build items with the fixture's helpers, ask
 * PasteItemPasteboard for a result and compare types and bytes with what was stored. For a writer
 * the order of choice is link, then file, then the first representation that is no file URL, then
 * the whole item. The fixture's clock and settings are changed inside the tests, so dates have
 * fixed values and the order of those changes matters.
 */
#include "app/PasteItemPasteboard.h"
#include "app/data/CommonPasteboardType.h"
#include "platform/memory/MemoryWorkspace.h"
#include "tests/app/ItemFixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace tarnwick;
using PT = CopyPasteAction::PreferTextType;

namespace {

QList<PasteboardItem::Representation> reps(const PasteboardItem& item)
{
    return item.representations();
}

// A missing string type and an empty text both come back as an empty string, so tests that care
// about the difference look at types() as well.
QString plainText(const PasteboardItem& item)
{
    return QString::fromUtf8(item.data(QString(PasteboardType::string)).value_or(QByteArray()));
}

// The defaults describe an application with neither a name nor a path, which the menu titles have
// to cope with.
RunningApplication app(const char* id, const char* name = "", const QString& path = {})
{
    RunningApplication a;
    a.bundleIdentifier = QString::fromUtf8(id);
    a.localizedName = QString::fromUtf8(name);
    a.bundlePath = path;
    return a;
}

// Encodes a real image, because the tests decode the result again and compare its size.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

class PasteItemPasteboardTest : public tarnwick::testing::ItemTest {};

} // namespace

TEST_F(PasteItemPasteboardTest, FullItemKeepsStoredOrderExceptRemoteFiles)
{
    // The order matters: the text comes first and the file URL fourth. The cases below shorten and
    // reorder this list.
    const QList<PasteItemDataStruct> five = {rep("public.utf8-plain-text", "name"), rep("public.html", "<b>"),
                                             rep("public.rtf", "{rtf"), rep("public.file-url", "file:///x"),
                                             rep("com.apple.icns", "icon")};
    Application* remote = Application::getOrCreateRemoteDeviceApp(view());
    Application* local = Application::create(view());
    local->setBundleID(QStringLiteral("org.example.Editor"));

    // Only the first case is cut down to the name. Each of the others changes one thing about it,
    // the number of types, the place of the file URL or of the text, or the application, and is
    // then written whole.
    struct Case {
        const char* name;
        Application* app;
        QList<PasteItemDataStruct> stored;
        int expectedCount; // representations written; -1: all
    } cases[] = {
        {"remote file: its name only", remote, five, 1},
        {"remote with four types", remote, five.mid(0, 4), -1},
        {"remote, file url not fourth", remote, {five[0], five[3], five[1], five[2], five[4]}, -1},
        {"remote, text not first", remote, {five[1], five[0], five[2], five[3], five[4]}, -1},
        {"local file", local, five, -1},
        {"no application", nullptr, five, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteItem* made = item(c.stored);
        // A null application is a valid value here, and such an item is written in full.
        made->setApp(c.app);
        const auto written = reps(PasteItemPasteboard::pasteboardItem(*made));
        const int count = c.expectedCount < 0 ? int(c.stored.size()) : c.expectedCount;
        // Has to stop the test on a mismatch, since the loop below indexes both lists up to this
        // count.
        ASSERT_EQ(written.size(), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(written[i].first, c.stored[i].type);
            EXPECT_EQ(written[i].second, c.stored[i].data);
        }
    }

    // An item created without any data gives an empty pasteboard item and no single-type one, not
    // an error.
    PasteItem* bare = PasteItem::create(view());
    EXPECT_TRUE(PasteItemPasteboard::pasteboardItem(*bare).isEmpty());
    EXPECT_FALSE(PasteItemPasteboard::firstNonFileURLPasteboardItem(*bare));
}

TEST_F(PasteItemPasteboardTest, OneTypeItemAndWriter)
{
    // The file URL comes first, so it has to be skipped, and the text is taken before the image
    // because it is stored earlier.
    PasteItem* files = item({rep("public.file-url", "file:///a"), rep("public.utf8-plain-text", "/a"), rep("public.tiff", "t")});
    const auto single = PasteItemPasteboard::firstNonFileURLPasteboardItem(*files);
    ASSERT_TRUE(single);
    EXPECT_EQ(reps(*single), (QList<PasteboardItem::Representation>{{"public.utf8-plain-text", "/a"}}));
    EXPECT_FALSE(PasteItemPasteboard::firstNonFileURLPasteboardItem(*item({rep("public.file-url", "file:///a")})));

    // A link wins over everything else.
    PasteItem* link = item({rep("public.utf8-plain-text", "see")}, QStringLiteral("see"));
    // The item's text is "see", so the address can only come from the saved URL. Its space is
    // written as %20.
    link->saveURL(QUrl(QStringLiteral("https://example.org/a b")));
    auto writer = PasteItemPasteboard::pasteboardWriter(*link);
    ASSERT_TRUE(writer.writer);
    EXPECT_EQ(writer.writer->data(CommonPasteboardType::url), QByteArray("https://example.org/a%20b"));

    // Then the file, when it is still there.
    QFile file(folder() + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An empty file is enough, since only its existence counts.
    file.close();
    PasteItem* existing = item({rep("public.utf8-plain-text", "kept")});
    existing->setFileUrlData(QUrl::fromLocalFile(file.fileName()).toEncoded());
    writer = PasteItemPasteboard::pasteboardWriter(*existing);
    ASSERT_TRUE(writer.writer);
    EXPECT_EQ(writer.writer->data(CommonPasteboardType::fileURL), QUrl::fromLocalFile(file.fileName()).toEncoded());
    EXPECT_EQ(PasteItemPasteboard::fileURL(*existing).url, QUrl::fromLocalFile(file.fileName()));

    // A file that is gone, or a reference that is no file, is an error for the caller.
    for (const QByteArray& stored : {QUrl::fromLocalFile(folder() + QStringLiteral("/gone")).toEncoded(),
                                     QByteArray("https://example.org/"), QByteArray("\x01\x02")}) {
        SCOPED_TRACE(stored.toStdString());
        // The item also has a text, but a broken reference does not fall through to it: the writer
        // stays empty and an error is set.
        PasteItem* broken = item({rep("public.utf8-plain-text", "x")});
        broken->setFileUrlData(stored);
        const auto result = PasteItemPasteboard::pasteboardWriter(*broken);
        EXPECT_FALSE(result.writer);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_FALSE(PasteItemPasteboard::fileURL(*broken).error.isEmpty());
    }

    // Without link or file: the first non-file representation, else everything.
    writer = PasteItemPasteboard::pasteboardWriter(*files);
    ASSERT_TRUE(writer.writer);
    EXPECT_EQ(writer.writer->types(), QStringList{QStringLiteral("public.utf8-plain-text")});
    // The file URL is only a representation here, as setFileUrlData() was not called. So no file
    // is looked up, and with nothing else to choose the item is written whole.
    writer = PasteItemPasteboard::pasteboardWriter(*item({rep("public.file-url", "file:///a")}));
    ASSERT_TRUE(writer.writer);
    EXPECT_EQ(writer.writer->types(), QStringList{QStringLiteral("public.file-url")});
}

TEST_F(PasteItemPasteboardTest, PlainTextForms)
{
    PasteItem* rich = richText(QStringLiteral("Buy\n\n  milk \n"));
    // The text splits into four lines: "Buy", an empty one, "  milk " and an empty one after the
    // last newline. Bullet forms trim the lines and drop the empty ones, but numbering counts
    // them, so milk gets 3. The form without bullets trims too, keeps the empty lines and ends
    // each with a newline, which gives two at the end.
    const std::pair<PT, const char*> forms[] = {
        {PT::plainText, "Buy\n\n  milk \n"},
        {PT::userDefaults, "Buy\n\n  milk \n"},
        {PT::plainTextWithDashBullet, "- Buy\n- milk\n"},
        {PT::plainTextWithStarBullet, "* Buy\n* milk\n"},
        {PT::plainTextWithNumberedBullet, "1. Buy\n3. milk\n"},
        {PT::plainTextWithoutBullet, "Buy\n\nmilk\n\n"},
        {PT::markdownForURL, "Buy\n\n  milk \n"}, // no link: the text as it is
    };
    for (const auto& [form, expected] : forms) {
        SCOPED_TRACE(CopyPasteAction::rawValue(form).toStdString());
        const PasteboardItem written = PasteItemPasteboard::plainTextPasteboardItem(*rich, form);
        EXPECT_EQ(written.types(), QStringList{QString(PasteboardType::string)});
        EXPECT_EQ(plainText(written), QString::fromUtf8(expected));
    }

    // Items without RTF data are written whole in every form.
    PasteItem* plain = item({rep("public.utf8-plain-text", "a\nb"), rep("public.html", "<p>")}, QStringLiteral("a\nb"));
    // As formatted text "a\nb" would become "- a\n- b\n" with a single type. Here both stored
    // types come back, whichever form is asked for.
    for (PT form : {PT::plainText, PT::plainTextWithDashBullet, PT::markdownForURL}) {
        SCOPED_TRACE(CopyPasteAction::rawValue(form).toStdString());
        EXPECT_EQ(PasteItemPasteboard::plainTextPasteboardItem(*plain, form).types(),
                  (QStringList{QStringLiteral("public.utf8-plain-text"), QStringLiteral("public.html")}));
    }
    // So is a rich item with an empty text.
    PasteItem* empty = item({rep("public.rtf", "{rtf")}, QStringLiteral(""), true);
    // The item has RTF data but no text to format, so the stored RTF is written instead of an
    // empty string.
    EXPECT_EQ(PasteItemPasteboard::plainTextPasteboardItem(*empty, PT::plainText).types(),
              QStringList{QStringLiteral("public.rtf")});
}

TEST_F(PasteItemPasteboardTest, MarkdownLinks)
{
    // A missing title and an empty one both put the address into the brackets. Brackets inside a
    // title are kept as they are, so "The [title]" gives "[The [title]]" before the address.
    struct Case {
        const char* name;
        const char* title;
        bool rich;
        const char* expected; // nullptr: written whole
    } cases[] = {
        {"titled", "The [title]", true, "[The [title]](https://example.org/p?q=1)"},
        {"untitled", nullptr, true, "[https://example.org/p?q=1](https://example.org/p?q=1)"},
        {"empty title", "", true, "[https://example.org/p?q=1](https://example.org/p?q=1)"},
        {"no RTF data", "The title", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteItem* link = item({rep("public.url", "https://example.org/p?q=1"), rep("public.utf8-plain-text", "text")},
                               QStringLiteral("https://example.org/p?q=1"), c.rich);
        link->saveURL(QUrl(QStringLiteral("https://example.org/p?q=1")));
        // A null entry leaves the title unset, which makes it a different case from the empty
        // title.
        if (c.title)
            link->setTitle(QString::fromUtf8(c.title));
        const PasteboardItem written = PasteItemPasteboard::plainTextPasteboardItem(*link, PT::markdownForURL);
        if (c.expected) {
            EXPECT_EQ(plainText(written), QString::fromUtf8(c.expected));
        } else {
            // Both stored types, the URL and the text, are still there, so no Markdown was made.
            EXPECT_EQ(written.types().size(), 2);
        }
    }
}

TEST_F(PasteItemPasteboardTest, DynamicTextIsTheCurrentDateInTheStoredFormat)
{
    // A fixed time in UTC keeps the expected dates the same on each run.
    clock->setNow(QDateTime(QDate(2024, 5, 1), QTime(13, 7, 9), QTimeZone::utc()));
    PasteItem* format = richText(QStringLiteral("yyyy-MM-dd"));
    // Qt reads yyyy as the year but not YYYY. Plain formatting would give "YYYY-05-01"; the check
    // below expects the text unchanged, so it is not taken for a date format.
    PasteItem* noYear = richText(QStringLiteral("YYYY-MM-dd"));

    // Has to run before the setting is turned on: until then the format is ordinary text and gets
    // its dash like any other line.
    EXPECT_EQ(plainText(PasteItemPasteboard::plainTextPasteboardItem(*format, PT::plainTextWithDashBullet)),
              QStringLiteral("- yyyy-MM-dd\n"));
    setSetting(SettingsKey::enableDynamicText, true);
    // Once the setting is on, the date replaces the text in each of these forms, without a dash
    // even when bullets are asked for.
    for (PT form : {PT::plainText, PT::plainTextWithDashBullet, PT::markdownForURL}) {
        SCOPED_TRACE(CopyPasteAction::rawValue(form).toStdString());
        EXPECT_EQ(plainText(PasteItemPasteboard::plainTextPasteboardItem(*format, form)), QStringLiteral("2024-05-01"));
    }
    EXPECT_EQ(plainText(PasteItemPasteboard::plainTextPasteboardItem(*noYear, PT::plainText)), QStringLiteral("YYYY-MM-dd"));
    // The date is worked out at each write and not kept with the item, so a day later the same
    // item gives the next date.
    clock->advance(std::chrono::hours(24));
    EXPECT_EQ(plainText(PasteItemPasteboard::plainTextPasteboardItem(*format, PT::plainText)), QStringLiteral("2024-05-02"));
}

TEST_F(PasteItemPasteboardTest, ImageFileNameAndData)
{
    clock->setNow(QDateTime(QDate(2024, 5, 1), QTime(13, 7, 9), QTimeZone::utc()));
    // Without a title the name is the current time, with dots in place of the colons: 13:07:09
    // becomes 13.07.09. The extension follows the secondary type for PNG and JPEG and is png for a
    // missing type or TIFF. Slashes in a title become dashes, so the name stays a single path
    // component, and a title of just ".." is replaced by the time.
    struct Case {
        const char* title;
        const char* secondaryType;
        const char* expected;
    } cases[] = {
        {nullptr, "public.png", "2024-05-01 13.07.09.png"},
        {nullptr, nullptr, "2024-05-01 13.07.09.png"},
        {"Holiday", "public.jpeg", "Holiday.jpeg"},
        {"Holiday", "public.tiff", "Holiday.png"},
        {"../../etc/passwd", "public.png", "..-..-etc-passwd.png"},
        {"..", "public.png", "2024-05-01 13.07.09.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        PasteItem* image = item({{QStringLiteral("public.png"), png(4, 3)}});
        if (c.title)
            image->setTitle(QString::fromUtf8(c.title));
        if (c.secondaryType)
            image->setSecondaryUniformType(QString::fromUtf8(c.secondaryType));
        EXPECT_EQ(PasteItemPasteboard::imageFileName(*image), QString::fromUtf8(c.expected));

        const auto data = PasteItemPasteboard::imageFileData(*image);
        ASSERT_TRUE(data);
        // The stored bytes are PNG in each case, so a JPEG result has to be converted. With TIFF
        // as secondary type the data stays PNG, in line with the extension.
        const bool jpeg = image->secondaryUniformType() == CommonPasteboardType::jpeg;
        EXPECT_TRUE(data->startsWith(jpeg ? QByteArray("\xFF\xD8") : QByteArray("\x89PNG")));
        // Decoding shows that the image is whole, and the unequal sides of 4 and 3 would reveal a
        // swap.
        EXPECT_EQ(QImage::fromData(*data).size(), QSize(4, 3));
    }
    EXPECT_FALSE(PasteItemPasteboard::imageFileData(*item({rep("public.utf8-plain-text", "x")})));
}

TEST_F(PasteItemPasteboardTest, PdfColourAndTitles)
{
    PasteItem* pdf = item({rep("public.utf8-plain-text", "t"), rep("com.adobe.pdf", "%PDF-1"), rep("com.adobe.pdf", "%PDF-2")});
    // Holding PDF data is not enough: the base type has to say PDF as well. Of two PDF entries the
    // first one is returned.
    EXPECT_FALSE(PasteItemPasteboard::pdfData(*pdf));
    pdf->setBaseUniformType(CommonPasteboardType::pdf);
    EXPECT_EQ(PasteItemPasteboard::pdfData(*pdf), QByteArray("%PDF-1"));
    // The base type still says PDF, but without item data there is nothing to return.
    pdf->setItemData(nullptr);
    EXPECT_FALSE(PasteItemPasteboard::pdfData(*pdf));

    PasteItem* colour = item({rep("public.utf8-plain-text", "ff8000")}, QStringLiteral("ff8000"));
    colour->setColorHex(0xFF8000);
    // The number alone gives no colour; the secondary type has to mark the item as one.
    EXPECT_FALSE(PasteItemPasteboard::color(*colour));
    colour->setSecondaryUniformType(CommonPasteboardType::color);
    // 0xFF8000 splits into FF, 80 and 00, which is 255, 128 and 0.
    EXPECT_EQ(PasteItemPasteboard::color(*colour), QColor(255, 128, 0));
    // A negative number means that no colour is stored, even though the type still says so.
    colour->setColorHex(-1);
    EXPECT_FALSE(PasteItemPasteboard::color(*colour));

    // Works although the number was just set to -1, because the label is made from the item's
    // text: "ff8000" becomes "#FF8000". The background passed in decides the grey: dark on white,
    // light on black.
    const auto onWhite = PasteItemPasteboard::colorHexAttributedText(*colour, Color::white());
    ASSERT_TRUE(onWhite);
    EXPECT_EQ(onWhite->text(), QStringLiteral("#FF8000"));
    EXPECT_EQ(onWhite->attributesAt(0).fontSize, 15);
    EXPECT_EQ(onWhite->attributesAt(0).foregroundColor, Color::darkGray());
    EXPECT_EQ(PasteItemPasteboard::colorHexAttributedText(*colour, Color::black())->attributesAt(0).foregroundColor,
              Color::lightGray());
    // A "#" already present is not doubled, and the three digits are put in upper case but not
    // expanded to six.
    colour->setText(QStringLiteral("#abc"));
    EXPECT_EQ(PasteItemPasteboard::colorHexAttributedText(*colour, Color::white())->text(), QStringLiteral("#ABC"));
    colour->setText(QString());
    EXPECT_FALSE(PasteItemPasteboard::colorHexAttributedText(*colour, Color::white()));

    // The menu entry depends only on whether a title is set, here before and after setTitle().
    EXPECT_EQ(PasteItemPasteboard::titleMenuItemTitle(*colour), QStringLiteral("Add Title"));
    colour->setTitle(QStringLiteral("Orange"));
    EXPECT_EQ(PasteItemPasteboard::titleMenuItemTitle(*colour), QStringLiteral("Edit Title"));
}

TEST_F(PasteItemPasteboardTest, OpenWithTitles)
{
    MemoryWorkspace workspace;
    const QUrl web(QStringLiteral("https://example.org/"));
    PasteItem* link = item({rep("public.url", "https://example.org/")});
    link->saveURL(web);
    // No application is registered for the address yet, so the title falls back to a general word.
    // This check has to come before the registration.
    EXPECT_EQ(PasteItemPasteboard::openWithMenuTitle(*link, workspace), QStringLiteral("Open with Browser"));
    workspace.setApplicationToOpenURL(web, app("org.example.Browser", "Example Browser"));
    EXPECT_EQ(PasteItemPasteboard::openWithMenuTitle(*link, workspace), QStringLiteral("Open with Example Browser"));
    // An item without a saved link has no such menu entry at all.
    EXPECT_FALSE(PasteItemPasteboard::openWithMenuTitle(*item({rep("public.utf8-plain-text", "x")}), workspace));

    // A link to an application's own entry opens it.
    const QString entry = folder() + QStringLiteral("/org.example.Tool.desktop");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QUrl toolUrl = QUrl::fromLocalFile(entry);
    PasteItem* tool = item({rep("public.url", "x")});
    tool->saveURL(toolUrl);
    // The application's path equals the file the link points to. The link stands for the
    // application itself, so the title below names none.
    workspace.setApplicationToOpenURL(toolUrl, app("org.example.Tool", "Tool", entry));
    EXPECT_EQ(PasteItemPasteboard::openWithMenuTitle(*tool, workspace), QStringLiteral("Open"));

    PasteItem* fileItem = item({rep("public.file-url", "x")});
    fileItem->setFileUrlData(toolUrl.toEncoded());
    // The same application and path as above, but the title for files still names the application.
    EXPECT_EQ(PasteItemPasteboard::openFileWithMenuTitle(*fileItem, workspace), QStringLiteral("Open File with Tool"));
    // Replaces the registration for the same URL with one that has no name, so the fixed fallback
    // text appears. The comparison covers its exact spelling.
    workspace.setApplicationToOpenURL(toolUrl, app("org.example.Tool"));
    EXPECT_EQ(PasteItemPasteboard::openFileWithMenuTitle(*fileItem, workspace), QStringLiteral("Open File with Unkown App"));
    // With the file gone there is nothing to open, so the result is no title, not the fallback
    // text.
    fileItem->setFileUrlData(QUrl::fromLocalFile(folder() + QStringLiteral("/gone")).toEncoded());
    EXPECT_FALSE(PasteItemPasteboard::openFileWithMenuTitle(*fileItem, workspace));
}
