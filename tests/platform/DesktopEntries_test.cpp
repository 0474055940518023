/*
 * Checks how DesktopEntries reads .desktop files and matches a window's owner to one of them. The
 * fixture writes a user and a system applications folder, whose entries are shaped so that each
 * matching rule has one that only it should find, or one that it must refuse. The tests then look
 * owners up, turn them into a RunningApplication, and try the Exec parser and the file reader by
 * themselves. The user folder is passed first, which gives its entries precedence over system ones
 * with the same id.
 */
#include "platform/linux/DesktopEntries.h"

#include "tests/platform/PrintQt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using Owner = DesktopEntries::WindowOwner;

namespace {

// Writes one entry, creating subfolders as needed. The group header is added here, and
// Type=Application too unless the body sets a Type itself, as link.desktop does.
void writeEntry(const QString& folder, const QString& relativePath, const QString& body)
{
    const QString path = folder + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray type = body.contains(QLatin1String("Type=")) ? "" : "Type=Application\n";
    file.write("[Desktop Entry]\n" + type + body.toUtf8());
}

class DesktopEntriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        user = dir.filePath(QStringLiteral("user/applications"));
        system = dir.filePath(QStringLiteral("system/applications"));
        writeEntry(user, QStringLiteral("org.keepassxc.KeePassXC.desktop"),
                   QStringLiteral("Name=KeePassXC\nStartupWMClass=keepassxc\nExec=keepassxc %f\nIcon=keepassxc\n"));
        // Has the same id as the user's entry but another name, so a lookup that took this copy
        // would show up as "Shadowed" in the identity test.
        writeEntry(system, QStringLiteral("org.keepassxc.KeePassXC.desktop"), QStringLiteral("Name=Shadowed\n"));
        writeEntry(system, QStringLiteral("firefox-esr.desktop"),
                   QStringLiteral("Name=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\n"));
        // The subfolder becomes part of the id with a dash in place of the slash:
        // kde/org.kde.dolphin.desktop is expected as kde-org.kde.dolphin.desktop.
        writeEntry(system, QStringLiteral("kde/org.kde.dolphin.desktop"), QStringLiteral("Name=Dolphin\nExec=dolphin\n"));
        // Runs the same program as tool.desktop and sorts before it by name, so taking the first
        // match would return the helper. NoDisplay has to put it behind the entry shown in menus.
        writeEntry(system, QStringLiteral("a-helper.desktop"), QStringLiteral("Name=Helper\nNoDisplay=true\nExec=tool --helper\n"));
        writeEntry(system, QStringLiteral("tool.desktop"), QStringLiteral("Name=Tool\nExec=tool\n"));
        writeEntry(system, QStringLiteral("ghost.desktop"), QStringLiteral("Name=Ghost\nHidden=true\nStartupWMClass=Ghost\n"));
        // The program is a script, so its process runs python3.11 and only the process name can
        // match. Linux keeps 15 characters of that name, which cuts run-a-long-script-name to
        // run-a-long-scri.
        writeEntry(system, QStringLiteral("script.desktop"),
                   QStringLiteral("Name=Script\nExec=env FOO=1 \"/opt/my app/run-a-long-script-name\" --flag\n"));
        // Many commands start through a shell, so a process named sh must not be matched to this
        // entry.
        writeEntry(system, QStringLiteral("wrapper.desktop"), QStringLiteral("Name=Wrapper\nExec=sh -c \"wrapped\"\n"));
        writeEntry(system, QStringLiteral("link.desktop"), QStringLiteral("Type=Link\nName=Link\nStartupWMClass=Linky\n"));
    }

    QTemporaryDir dir;
    QString user;
    QString system;
};

} // namespace

TEST_F(DesktopEntriesTest, FindsTheEntryOfAWindowsOwner)
{
    struct Case {
        const char* name;
        Owner owner;
        const char* expectedId; // nullptr: none
    };
    const Case cases[] = {
        {"StartupWMClass, the user's copy shadowing the system's", {"keepassxc", "KeePassXC", 0, {}, {}}, "org.keepassxc.KeePassXC.desktop"},
        {"file name against the class, any case", {"Navigator", "Firefox-esr", 0, {}, {}}, "firefox-esr.desktop"},
        {"last part of a reverse-domain id, from a subfolder", {"dolphin", "dolphin", 0, {}, {}}, "kde-org.kde.dolphin.desktop"},
        {"Exec program against the executable", {"x", "Unknown", 0, "/usr/lib/firefox-esr/firefox-esr", "firefox-esr"}, "firefox-esr.desktop"},
        {"entries shown in menus before helpers", {"", "", 0, "/usr/bin/tool", "tool"}, "tool.desktop"},
        {"program name cut to the length of comm", {"", "", 0, "/usr/bin/python3.11", "run-a-long-scri"}, "script.desktop"},
        {"hidden entries are gone", {"ghost", "Ghost", 0, {}, {}}, nullptr},
        {"shells say nothing about the program", {"", "", 0, "/usr/bin/sh", "sh"}, nullptr},
        {"entries of other types are not applications", {"linky", "Linky", 0, {}, {}}, nullptr},
        {"nothing known", {"", "", 0, {}, {}}, nullptr},
    };
    DesktopEntries entries({user, system});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = entries.find(c.owner);
        if (!c.expectedId) {
            // The id is read only when an entry was found, so the message can be built in either
            // case.
            EXPECT_FALSE(found) << (found ? found->id.toStdString() : std::string());
            continue;
        }
        // Stops the test here, because the next line dereferences the result.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->id, QString::fromLatin1(c.expectedId));
    }
}

TEST_F(DesktopEntriesTest, IdentityComesFromTheEntryElseTheWindowClass)
{
    DesktopEntries entries({user, system});
    const RunningApplication withEntry = entries.application({"keepassxc", "KeePassXC", 4242, "/usr/bin/keepassxc", "keepassxc"});
    EXPECT_EQ(withEntry.bundleIdentifier, QStringLiteral("org.keepassxc.KeePassXC"));
    EXPECT_EQ(withEntry.localizedName, QStringLiteral("KeePassXC"));
    // Name and path both come from the user's file, which proves that the system copy with the
    // same id was shadowed.
    EXPECT_EQ(withEntry.bundlePath, user + QStringLiteral("/org.keepassxc.KeePassXC.desktop"));
    EXPECT_EQ(withEntry.processIdentifier, 4242);

    // No entry matches xterm, so the second class string, XTerm, serves as identifier and name,
    // and the bundle path stays empty.
    const RunningApplication without = entries.application({"xterm", "XTerm", 7, {}, {}});
    EXPECT_EQ(without.bundleIdentifier, QStringLiteral("XTerm"));
    EXPECT_EQ(without.localizedName, QStringLiteral("XTerm"));
    EXPECT_TRUE(without.bundlePath.isEmpty());
}

// Covers quoting, escaped quotes and the env prefix. Assignments such as A=1 are skipped, and so
// is -u together with its argument X, which leaves prog as the program.
TEST(DesktopEntries, ExecProgram)
{
    const struct {
        const char* exec;
        const char* program;
    } cases[] = {
        {"keepassxc %f", "keepassxc"},
        {"\"/opt/my app/run\" --x", "/opt/my app/run"},
        {"env A=1 B=2 prog %u", "prog"},
        {"/usr/bin/env -u X prog", "prog"},
        {"\"say \\\"hi\\\"\"", "say \"hi\""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(DesktopEntries::execProgram(QString::fromUtf8(c.exec)), QString::fromUtf8(c.program));
    }
}

TEST(DesktopEntries, ReadsEscapesAndTheMainGroupOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.desktop"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file receives a backslash followed by s, the desktop entry escape for a space. Name and
    // Exec appear again in the action group, so a reader that ran on past the main group would
    // return "New Window" and a non-empty exec.
    file.write("# comment\n[Desktop Entry]\nType=Application\nName=Two\\sWords\nIcon=/icons/app.png\n"
               "[Desktop Action new]\nName=New Window\nExec=other\n");
    // Flushes the buffered text; read opens the file by its path and might otherwise find it
    // empty.
    file.close();
    const auto entry = DesktopEntries::read(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, QStringLiteral("Two Words"));
    EXPECT_EQ(entry->icon, QStringLiteral("/icons/app.png"));
    EXPECT_TRUE(entry->exec.isEmpty());
    EXPECT_FALSE(DesktopEntries::read(dir.filePath(QStringLiteral("missing.desktop"))));
}
