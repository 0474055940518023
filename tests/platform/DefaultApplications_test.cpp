/*
 * Checks how DefaultApplications picks the desktop entry for a MIME type, and how it derives such
 * a type from a URL. The fixture lays out a config folder, a user and a system applications folder
 * under a temporary root, with four installed entries in the system one. Tests write the
 * association files first and then call lookUp, which builds a new DefaultApplications over those
 * folders on each call.
 */
#include "platform/linux/DefaultApplications.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

class DefaultApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a valid root the paths below would not lie in a temporary folder, so setup stops
        // here.
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(config());
        QDir().mkpath(userApps());
        QDir().mkpath(systemApps());
        for (const char* id : {"org.example.Browser", "org.example.Editor", "org.example.Viewer", "org.example.Mail"})
            entry(systemApps(), id);
    }

    QString config() const { return root.filePath(QStringLiteral("config")); }
    QString userApps() const { return root.filePath(QStringLiteral("user/applications")); }
    QString systemApps() const { return root.filePath(QStringLiteral("system/applications")); }

    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    static void entry(const QString& folder, const char* id)
    {
        write(QDir(folder).filePath(QString::fromLatin1(id) + QStringLiteral(".desktop")),
              QByteArray("[Desktop Entry]\nType=Application\nName=") + id + "\nExec=" + id + "\n");
    }
    std::optional<QString> lookUp(const QString& mimeType) const
    {
        const auto path = DefaultApplications({config()}, {userApps(), systemApps()}).desktopEntryFor(mimeType);
        // completeBaseName drops only the last suffix, so org.example.Browser.desktop becomes
        // org.example.Browser; baseName would stop at the first dot and return "org".
        return path ? std::optional<QString>(QFileInfo(*path).completeBaseName()) : std::nullopt;
    }

    QTemporaryDir root;
};

} // namespace

TEST_F(DefaultApplicationsTest, DefaultsThenAssociationsThenDeclaredTypes)
{
    // No entry is installed for org.example.Gone, so https must move on to the second id in its
    // list. The image/png default holds a relative path instead of a plain id; it must be passed
    // over, leaving the cache below to supply the Viewer.
    write(QDir(config()).filePath(QStringLiteral("mimeapps.list")),
          "[Added Associations]\ntext/html=org.example.Editor.desktop;\n"
          "[Default Applications]\n# comment\nx-scheme-handler/https=org.example.Gone.desktop;org.example.Browser.desktop;\n"
          "image/png=../../etc/evil.desktop;\n");
    write(QDir(systemApps()).filePath(QStringLiteral("mimeapps.list")),
          "[Default Applications]\nx-scheme-handler/mailto=org.example.Mail.desktop\n");
    // text/html is listed here for the Browser and above for the Editor, which shows that the
    // cache is consulted after the added associations.
    write(QDir(systemApps()).filePath(QStringLiteral("mimeinfo.cache")),
          "[MIME Cache]\nimage/png=org.example.Viewer.desktop;\ntext/plain=org.example.Editor.desktop;\n"
          "text/html=org.example.Browser.desktop;\n");

    const std::pair<const char*, const char*> cases[] = {
        {"x-scheme-handler/https", "org.example.Browser"}, // the first installed one
        {"x-scheme-handler/mailto", "org.example.Mail"},
        {"text/html", "org.example.Editor"}, // an added association before the cache
        {"image/png", "org.example.Viewer"}, // no path out of the folders
        {"text/x-csrc", "org.example.Editor"}, // through its parent type
        {"x-scheme-handler/ftp", nullptr},
        {"application/x-unknown-to-all", nullptr},
        {"", nullptr},
    };
    for (const auto& [type, expected] : cases) {
        SCOPED_TRACE(type);
        const auto found = lookUp(QString::fromLatin1(type));
        EXPECT_EQ(found.has_value(), expected != nullptr);
        // The check before this does not stop the test on a mismatch, so both sides are tested
        // before either is dereferenced.
        if (found && expected) {
            EXPECT_EQ(*found, QString::fromLatin1(expected));
        }
    }
}

TEST_F(DefaultApplicationsTest, TypeOfAUrl)
{
    // QUrl lower-cases the scheme when it parses, so HTTPS gives the same type as https.
    EXPECT_EQ(DefaultApplications::mimeTypeFor(QUrl(QStringLiteral("HTTPS://example.org/"))), QStringLiteral("x-scheme-handler/https"));
    write(root.filePath(QStringLiteral("note.txt")), "plain words\n");
    EXPECT_EQ(DefaultApplications::mimeTypeFor(QUrl::fromLocalFile(root.filePath(QStringLiteral("note.txt")))),
              QStringLiteral("text/plain"));
    // A local file that does not exist yields an empty type, even though its .txt suffix would
    // suggest one.
    EXPECT_EQ(DefaultApplications::mimeTypeFor(QUrl::fromLocalFile(root.filePath(QStringLiteral("gone.txt")))), QString());
    EXPECT_EQ(DefaultApplications::mimeTypeFor(QUrl()), QString());
}
